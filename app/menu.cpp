// The right-button menu: a small table of items built before each showing.
#include <string>
#include <vector>

#include "app/app.h"
#include "export/export.h"
#include "platform/window.h"

namespace {
std::vector<MenuItem> gMenuItems;
constexpr size_t kMaxMenuItems = 31;

bool IsSeparatorText(const std::string& text) { return text == "セパレータ" || text == "ｾﾊﾟﾚｰﾀ"; }
}

void PopUpMenuAdd(const std::string& text, int32_t command, bool ticked, bool disabled) {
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
    if (command != 0) SendMessage(owner, WM_COMMAND, MakeWord(static_cast<uint16_t>(command), 0), 0);
}

void MainWndContextMenu() {
    PopUpMenuAdd("選択区間（ピンク色）の 削除(&D)", IDM_DELETE_SEGMENT, false, false);
    PopUpMenuAdd("前の区間に選択を移動(&V)", IDM_SELECT_PREV, false, false);
    PopUpMenuAdd("次の区間に選択を移動(&N)", IDM_SELECT_NEXT, false, false);
    PopUpMenuAdd("保存したファイルを読み直して検証する", IDM_VERIFY_SAVES, glVerifySaves, false);
    PopUpMenu(MainWnd);
    gMenuItems.clear();
}
