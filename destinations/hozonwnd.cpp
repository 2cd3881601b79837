// The destination window "HozonFolderPath": type a folder, drop a file that
// lies in it, or take the desktop.
#include <string>
#include <vector>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "platform/system.h"
#include "platform/window.h"

// Lets the user set glHozonSakiPath by typing, by a button or by a drop. HozonWndProc sees each
// message first, refreshes the path box on a show and turns a close into a hide, then leaves the
// rest to HozonWndInner and its handlers. Typed text counts only after OK and HozonSakiTest, while
// the desktop button and a drop set the path at once. HozonWnd is 0 until WM_CREATE, and a show
// asked for before that waits for HozonWndShowIfPending.
WindowId HozonWnd;

namespace {

// Set when the window is to be shown before it exists (start-up check).
bool glHozonWndShowPending = false;

WindowId HozonPathEdit() { return GetDlgItem(HozonWnd, IDC_HOZON_PATH); }

const ControlDef kHozonControls[] = {
    {IDC_HOZON_PATH, ControlClass::Edit, "", 14, 27, 692, 20, CTL_VISIBLE | CTL_SUNKEN},
    {IDC_HOZON_DESKTOP, ControlClass::Button, "デスクトップにする", 370, 54, 106, 20, CTL_VISIBLE},
    {IDC_HOZON_OK, ControlClass::Button, "OK", 544, 54, 88, 21, CTL_VISIBLE},
    {IDC_HOZON_HINT, ControlClass::Static, "保存先フォルダの中のファイルをドロップしてください", 15, 9, 501, 19,
     CTL_VISIBLE},
};

void HozonWndCreate(WindowId window) {
    HozonWnd = window;
    for (const ControlDef& c : kHozonControls) {
        WindowId control = CreateControl(window, c.cls, c.id, c.caption, c.x, c.y, c.width, c.height, c.style);
        SetControlFont(control, glDestFont);
    }
}

// A refused text leaves glHozonSakiPath as it was and the window open, so the two list calls at
// the end then work with the earlier path.
void HozonWndOk() {
    std::string text = GetWindowText(HozonPathEdit());
    if (HozonSakiTest(text)) {
        glHozonSakiPath = text;
        ShowWindow(HozonWnd, false);
    } else {
        MessageBox(MainWnd, "そのフォルダには保存できません。実在する保存先を指定してください。", "Zelkam",
                   MB_OK | MB_TOPMOST);
    }
    HozonSakiListAdd(glHozonSakiPath);
    HozonSakiListSelect(glHozonSakiPath);
}

void HozonWndDesktop() {
    std::string desktop;
    bool found = DesktopFolder(desktop);
    glHozonSakiPath = found ? desktop : "";
    SetWindowText(HozonPathEdit(), glHozonSakiPath);
    if (!found) {
        MessageBox(MainWnd,
                   "デスクトップのにあるファイルやフォルダを右クリックして、プロパティの「場所」に書いてある文字列を"
                   "コピペしてください。",
                   "Zelkam", MB_OK | MB_TOPMOST);
        ShowWindow(HozonWnd, true);
    }
    HozonSakiListAdd(glHozonSakiPath);
}

void HozonWndDrop(DropId drop) {
    std::vector<std::string> files = DragQueryFiles(drop);
    // The names are already held in `files`, so the drop is released before the early return and
    // an empty one is released too.
    DragFinish(drop);
    if (files.empty()) return;
    // Only the first file counts: "/home/a/b.avi" gives "/home/a/" and is stored as "/home/a",
    // while "/b.avi" stays "/".
    std::string folder = PathFolderPart(files.front());
    // The root keeps its '/': without it the destination would be empty.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    glHozonSakiPath = folder;
    SetWindowText(HozonPathEdit(), folder);
}

intptr_t HozonWndInner(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
    case WM_CREATE:
        HozonWndCreate(window);
        return 0;
    case WM_COMMAND:
        // The high word is the notification and the low word the control, so edits in the path box
        // stop here.
        if (HighWord(wparam) != BN_CLICKED) return 0;
        if (LowWord(wparam) == IDC_HOZON_OK) HozonWndOk();
        if (LowWord(wparam) == IDC_HOZON_DESKTOP) HozonWndDesktop();
        return 0;
    case WM_DROPFILES:
        HozonWndDrop(static_cast<DropId>(wparam));
        return 0;
    case WM_DESTROY:
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace

// Keeps the text up to and including the last '/', after cutting at the first NUL. A relative or
// empty path gives "".
std::string PathFolderPart(std::string_view path) {
    path = path.substr(0, path.find('\0'));
    if (path.empty() || path.front() != '/') return "";
    // No byte of a multi-byte UTF-8 character is ever '/', so the last '/'
    // never falls inside a character.
    return std::string(path.substr(0, path.rfind('/') + 1));
}

intptr_t HozonWndProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Text typed but never accepted is replaced here by the destination in force.
    if (message == WM_SHOWWINDOW) SetWindowText(GetDlgItem(window, IDC_HOZON_PATH), glHozonSakiPath);
    if (message == WM_CLOSE) {
        ShowWindow(window, false);
        return 0;
    }
    return HozonWndInner(window, message, wparam, lparam);
}

void ShowHozonWindow() {
    if (HozonWnd == 0) {
        glHozonWndShowPending = true;
        return;
    }
    ShowWindow(HozonWnd, true);
}

void HozonWndShowIfPending() {
    if (!glHozonWndShowPending || HozonWnd == 0) return;
    glHozonWndShowPending = false;
    ShowWindow(HozonWnd, true);
}
