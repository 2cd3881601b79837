// The keyboard: each key a user repeats runs the control or menu command it
// stands for, through the same handler, so the button's enabling rules hold
// for the key too (a hidden or disabled button's key does nothing).
#include <iterator>

#include "app/app.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

struct KeyRoute {
    uint32_t key;
    uint32_t modifiers;
    int32_t control;
};

constexpr KeyRoute kKeyRoutes[] = {
    {VK_LEFT, 0, 1023},
    {VK_RIGHT, 0, 1022},
    {VK_LEFT, KEYMOD_SHIFT, 1030},
    {VK_RIGHT, KEYMOD_SHIFT, 1031},
    {VK_LEFT, KEYMOD_CTRL, IDC_PREV_KEY},
    {VK_RIGHT, KEYMOD_CTRL, IDC_NEXT_KEY},
    {VK_PRIOR, 0, 1025},
    {VK_NEXT, 0, 1024},
    {VK_HOME, 0, IDC_FIRST_FRAME},
    {VK_END, 0, IDC_LAST_FRAME},
    {'C', 0, IDC_CUT},
    {VK_DELETE, 0, IDC_DELETE_SEGMENT},
    {'S', KEYMOD_CTRL, IDC_SAVE},
};

void ClickMainControl(int32_t id) { ClickControl(GetDlgItem(MainWnd, id)); }

bool RouteCommandKey(uint32_t key, uint32_t modifiers) {
    if (key == VK_SPACE && modifiers == 0) {
        ClickMainControl(glPlaying != 0 ? IDC_STOP : IDC_PLAY);
        return true;
    }
    if ((key == 'Z' && modifiers == KEYMOD_CTRL)) {
        PlayListUndo();
        return true;
    }
    if ((key == 'Z' && modifiers == (KEYMOD_CTRL | KEYMOD_SHIFT)) || (key == 'Y' && modifiers == KEYMOD_CTRL)) {
        PlayListRedo();
        return true;
    }
    if (key == 'Q' && modifiers == KEYMOD_CTRL) {
        PostMessage(MainWnd, WM_CLOSE, 0, 0);
        return true;
    }
    if (key == VK_F1 && modifiers == 0) {
        ShowHelp();
        return true;
    }
    return false;
}

} // namespace

void MainWndKey(uint32_t key, uint32_t modifiers) {
    if (RouteCommandKey(key, modifiers)) return;
    for (const KeyRoute& r : kKeyRoutes) {
        if (r.key == key && r.modifiers == modifiers) return ClickMainControl(r.control);
    }
}
