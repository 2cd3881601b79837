// The right-button menu: a small table of items built before each showing.
#include <string>
#include <vector>

#include "app/app.h"
#include "export/export.h"
#include "platform/window.h"
#include "project/editing.h"

namespace {
// Collects the items of the right-button menu, shows them at the cursor and sends the chosen
// command to the owner window as a WM_COMMAND. MainWndContextMenu fills this shared list, calls
// PopUpMenu and empties the list again.
std::vector<MenuItem> gMenuItems;
constexpr size_t kMaxMenuItems = 31;

bool IsSeparatorText(const std::string& text) { return text == "セパレータ" || text == "ｾﾊﾟﾚｰﾀ"; }
}

void PopUpMenuAdd(const std::string& text, int32_t command, bool ticked, bool disabled) {
    // An item past the limit is dropped silently; the menu below uses 13 of the 31 places.
    if (gMenuItems.size() >= kMaxMenuItems) return;
    MenuItem item;
    item.text = text.substr(0, 255);
    item.command = command;
    item.ticked = ticked;
    item.disabled = disabled;
    item.separator = IsSeparatorText(item.text);
    gMenuItems.push_back(item);
}

void PopUpMenu(WindowId owner) {
    if (gMenuItems.empty()) MessageBox(owner, "メニューアイテムがありません。", "PopUpMenu", MB_OK);
    int32_t command = TrackPopupMenu(owner, gMenuItems, GetCursorPos());
    // A result of 0 means that nothing was chosen. The high word is 0, and SendMessage returns
    // only after the command has run.
    if (command != 0) SendMessage(owner, WM_COMMAND, MakeWord(static_cast<uint16_t>(command), 0), 0);
}

void MainWndContextMenu() {
    PopUpMenuAdd("選択区間（ピンク色）の 削除(&D)", IDM_DELETE_SEGMENT, false, false);
    PopUpMenuAdd("前の区間に選択を移動(&V)", IDM_SELECT_PREV, false, false);
    PopUpMenuAdd("次の区間に選択を移動(&N)", IDM_SELECT_NEXT, false, false);
    PopUpMenuAdd("セパレータ", 0, false, false);
    PopUpMenuAdd("元に戻す(&Z)\tCtrl+Z", IDM_UNDO, false, !PlayListCanUndo());
    PopUpMenuAdd("やり直す(&Y)\tCtrl+Shift+Z", IDM_REDO, false, !PlayListCanRedo());
    PopUpMenuAdd("セパレータ", 0, false, false);
    PopUpMenuAdd("無変化の区間を探す", IDM_IDLE_FIND, false, false);
    PopUpMenuAdd("無変化の区間をすべて削除", IDM_IDLE_DELETE, false, false);
    PopUpMenuAdd("セパレータ", 0, false, false);
    PopUpMenuAdd("保存したファイルを読み直して検証する", IDM_VERIFY_SAVES, glVerifySaves, false);
    PopUpMenuAdd("保存した後も閉じない（続けて保存できます）(&S)", IDM_STAY_AFTER_SAVE, glStayAfterSave, false);
    PopUpMenuAdd("使い方とバージョン(&H)", IDM_HELP, false, false);
    PopUpMenu(MainWnd);
    // Without this the next showing would append its 13 items to the old ones.
    gMenuItems.clear();
}
