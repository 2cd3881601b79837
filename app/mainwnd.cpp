// The main window's 62 controls, the routing of its messages and commands,
// the control groups and the wait cursor.
#include <initializer_list>
#include <iterator>

#include "app/app.h"
#include "export/export.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "idle/idle.h"
#include "media/media.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

// Holds the table the main window's controls are made from and turns the window's messages into
// calls on the subsystems. WM_CREATE stores the window in MainWnd, creates the controls and runs
// the remaining start-up steps; from then on the code here finds a control by its number through
// MainWnd. MainWndProc offers a message to a running save first, then tries a WM_COMMAND as a
// context-menu command, then enters its own switch. A button's click is looked up in
// kCommandRoutes and then in kStepRoutes, while the group functions switch whole sets of buttons
// on and off.
const ControlDef kMainControls[] = {
    {1000, ControlClass::Button, "区切る", 511, 252, 434, 44, CTL_VISIBLE},
    {1001, ControlClass::Static, "現在のコマ", 895, 391, 62, 15, CTL_VISIBLE},
    {1002, ControlClass::Static, "合計時間", 1069, 417, 50, 15, CTL_VISIBLE},
    {1003, ControlClass::Edit, "", 1122, 415, 94, 20, CTL_VISIBLE|CTL_SUNKEN},
    {1004, ControlClass::Edit, "", 962, 390, 53, 20, CTL_VISIBLE|CTL_SUNKEN},
    {1005, ControlClass::Static, "エレメント", 560, 150, 50, 12, 0},
    {1006, ControlClass::Edit, "", 819, 120, 38, 18, CTL_SUNKEN},
    {1007, ControlClass::Edit, "", 1121, 390, 95, 20, CTL_VISIBLE|CTL_SUNKEN},
    {1008, ControlClass::Static, "現在のコマの時間", 1021, 394, 98, 13, CTL_VISIBLE},
    {1009, ControlClass::Button, "ウィンドウを細く", 433, 35, 123, 20, CTL_VISIBLE},
    {1010, ControlClass::Static, "現在の動画ファイル", 561, 9, 104, 13, CTL_VISIBLE},
    {1011, ControlClass::Edit, "", 667, 8, 478, 17, CTL_VISIBLE|CTL_SUNKEN},
    {1012, ControlClass::ListBox, "", 513, 224, 13, 23, CTL_SUNKEN|CTL_VSCROLL|CTL_SORTED|CTL_NOTIFY},
    {1013, ControlClass::Edit, "", 708, 31, 430, 19, CTL_VISIBLE|CTL_SUNKEN|CTL_MULTILINE|CTL_AUTOHSCROLL},
    {1014, ControlClass::Static, "保存ファイル名(拡張子なし)", 561, 35, 146, 15, CTL_VISIBLE},
    {1015, ControlClass::Button, "再生　＞", 559, 163, 68, 33, CTL_VISIBLE},
    {1016, ControlClass::Button, "停止　■", 644, 162, 58, 33, CTL_VISIBLE},
    {1017, ControlClass::Button, "再生前に戻す", 639, 202, 94, 23, CTL_VISIBLE},
    {1018, ControlClass::Button, "保存", 765, 161, 176, 78, CTL_VISIBLE},
    {1019, ControlClass::Button, "音と映像に分割(無劣化)", 964, 100, 139, 30, CTL_VISIBLE},
    {1020, ControlClass::Button, "新しい保存先を追加", 778, 127, 148, 24, CTL_VISIBLE},
    {1021, ControlClass::Button, "高速再生", 552, 204, 78, 30, CTL_VISIBLE},
    {1022, ControlClass::Button, "1>", 456, 410, 38, 30, CTL_VISIBLE},
    {1023, ControlClass::Button, "<1", 410, 410, 40, 30, CTL_VISIBLE},
    {1024, ControlClass::Button, "100>", 659, 410, 37, 30, CTL_VISIBLE},
    {1025, ControlClass::Button, "<100", 177, 410, 41, 30, CTL_VISIBLE},
    {1026, ControlClass::Button, "分割保存(2区間→2つのファイルに）", 964, 179, 213, 30, CTL_VISIBLE},
    {1027, ControlClass::Static, "コマ指定移動", 55, 459, 74, 13, CTL_VISIBLE},
    {1028, ControlClass::Edit, "", 128, 456, 73, 18, CTL_VISIBLE|CTL_SUNKEN},
    {1029, ControlClass::Button, "ＯＫ", 206, 454, 36, 20, CTL_VISIBLE},
    {1030, ControlClass::Button, "<10", 271, 410, 42, 30, CTL_VISIBLE},
    {1031, ControlClass::Button, "10>", 582, 410, 37, 30, CTL_VISIBLE},
    {1032, ControlClass::Button, "<5", 320, 410, 34, 30, CTL_VISIBLE},
    {1033, ControlClass::Button, "5>", 538, 410, 40, 30, CTL_VISIBLE},
    {1034, ControlClass::Button, "<50", 224, 410, 42, 30, CTL_VISIBLE},
    {1035, ControlClass::Button, "50>", 622, 410, 36, 30, CTL_VISIBLE},
    {1036, ControlClass::Button, "<500", 130, 410, 42, 30, CTL_VISIBLE},
    {1037, ControlClass::Button, "500>", 700, 410, 34, 30, CTL_VISIBLE},
    {1038, ControlClass::Button, "<1000", 87, 410, 41, 30, CTL_VISIBLE},
    {1039, ControlClass::Button, "1000>", 741, 410, 42, 30, CTL_VISIBLE},
    {1040, ControlClass::Button, "ドラッグ中は画面表示しない　（速く移動できます）", 160, 383, 269, 15, CTL_VISIBLE|CTL_CHECKBOX},
    {1041, ControlClass::Button, "<3", 363, 410, 41, 30, CTL_VISIBLE},
    {1042, ControlClass::Button, "3>", 499, 410, 37, 30, CTL_VISIBLE},
    {1043, ControlClass::Static, "（‘ v‘）/1区間で最初がキーフレーム（完全な状態で保存されいるコマ）なら完全無劣化で処理が速いです", 2, 487, 541, 12, CTL_VISIBLE},
    {1044, ControlClass::Button, "次のキーフレームへ>", 459, 450, 127, 28, CTL_VISIBLE},
    {1045, ControlClass::Button, "<前のキーフレームへ", 314, 450, 127, 28, CTL_VISIBLE},
    {1046, ControlClass::Button, "最後のコマへ", 800, 410, 81, 30, CTL_VISIBLE},
    {1047, ControlClass::Button, "最初のコマへ", 4, 410, 77, 30, CTL_VISIBLE},
    {1048, ControlClass::Button, "無音にする(無劣化)", 964, 141, 115, 30, CTL_VISIBLE},
    {1049, ControlClass::Static, "総コマ数", 904, 415, 50, 15, CTL_VISIBLE},
    {1050, ControlClass::Edit, "", 961, 415, 53, 20, CTL_VISIBLE|CTL_SUNKEN},
    {1051, ControlClass::Static, "現在のコマから後の時間", 985, 473, 132, 15, CTL_VISIBLE},
    {1052, ControlClass::Edit, "", 1125, 473, 92, 20, CTL_VISIBLE|CTL_SUNKEN},
    {1053, ControlClass::Static, "↓★この列は1つの動画まるごと処理です。", 963, 76, 230, 16, CTL_VISIBLE},
    {1054, ControlClass::Static, "（‘ v‘）/困ったときは右クリックしてください。", 575, 481, 228, 16, CTL_VISIBLE},
    {1055, ControlClass::Button, "削除　（ピンク色の区間を）", 984, 254, 173, 41, CTL_VISIBLE},
    {1056, ControlClass::Static, "★？コマ＝約1秒", 692, 456, 107, 17, CTL_VISIBLE},
    {1057, ControlClass::Static, "↑ドラッグして動かせます", 8, 387, 142, 13, CTL_VISIBLE},
    {1058, ControlClass::Static, "無音にするとファイルを小さくできます。音が聞こえない動画でも可能。", 1084, 135, 123, 39, CTL_VISIBLE},
    {1059, ControlClass::Static, "保存先", 560, 58, 41, 15, CTL_VISIBLE},
    {1060, ControlClass::ListBox, "", 602, 57, 342, 66, CTL_VISIBLE|CTL_SUNKEN|CTL_VSCROLL|CTL_SORTED|CTL_NOTIFY},
    {1061, ControlClass::Button, "選択された保存先を削除", 610, 128, 142, 22, CTL_VISIBLE},
};
// Taken from the table itself, so a row added or removed above needs no second change here.
const int32_t kMainControlCount = static_cast<int32_t>(std::size(kMainControls));

namespace {
// Each number is looked up in MainWnd, so this works only once WM_CREATE has stored the window
// there and created the controls.
void SetGroup(std::initializer_list<int32_t> ids, bool enable) {
    for (int32_t id : ids) EnableWindow(GetDlgItem(MainWnd, id), enable);
}

void CreateMainControls(WindowId window) {
    for (const ControlDef& c : kMainControls) {
        WindowId ctl = CreateControl(window, c.cls, c.id, c.caption, c.x, c.y, c.width, c.height, c.style);
        // AppStartup must have made glControlFont by now, because this runs inside the creation of
        // the main window.
        SetControlFont(ctl, glControlFont);
    }
}
}

void EnablePlayButtons(bool enable) {
    SetGroup({1015, 1016, 1017, 1021}, enable);
}

void EnableSaveButtons(bool enable) {
    SetGroup({1018, 1019, 1048, 1026}, enable);
    // Splitting and muting need an audio stream, so without one in the first slot they go off
    // again whatever the flag says. With enable true and no audio, 1018 and 1026 end enabled while
    // 1019 and 1048 end disabled.
    if (LoadpAviAudio[0]) return;
    EnableWindow(GetDlgItem(MainWnd, IDC_SPLIT_AV), false);
    EnableWindow(GetDlgItem(MainWnd, IDC_MUTE), false);
}

// The group is the cut button, the drag checkbox, the sixteen step buttons, the four jumps to a
// key frame or an end, the OK of the typed frame and the delete button. The typed-frame field 1028
// is not in it and keeps its state.
void EnableNaviButtons(bool enable) {
    // 1055 "削除" too: with nothing loaded there is nothing to delete.
    SetGroup({1000, 1040, 1047, 1038, 1036, 1025, 1034, 1030, 1032, 1041, 1023, 1022, 1042, 1033, 1031, 1035, 1024,
              1037, 1039, 1046, 1045, 1044, 1029, 1055},
             enable);
}

// EnableControlGroups reaches this through the pointer set in AppStartup. Buttons in no group,
// such as the layout switch 1009 and the destination buttons 1020 and 1061, are left as they are.
void MainWndEnableGroups(bool enable) {
    EnablePlayButtons(enable);
    EnableSaveButtons(enable);
    EnableNaviButtons(enable);
}

// Reads the tick back from the checkbox instead of flipping the flag, so the two cannot drift
// apart.
void NoDrawCheckClicked() { NoDrawWhileDrag = ButtonGetCheck(GetDlgItem(MainWnd, IDC_NO_DRAW_DRAG)) ? 1 : 0; }

namespace {
// The menu's numbers run from 102 to 132 and the controls' from 1000 up, so a control's WM_COMMAND
// matches nothing here. A new menu command must stay clear of the control numbers, or one click
// would run both.
void RouteContextCommand(uint16_t command) {
    if (command == IDM_DELETE_SEGMENT) KukanDelete();
    // The argument picks a direction, 0 for the previous segment and 1 for the next; it is not a
    // signed step as in kStepRoutes.
    if (command == IDM_SELECT_PREV) KukanSelectStep(0);
    if (command == IDM_SELECT_NEXT) KukanSelectStep(1);
    if (command == IDM_STAY_AFTER_SAVE) StayAfterSaveToggle();
    if (command == IDM_HELP) ShowHelp();
    if (command == IDM_UNDO) PlayListUndo();
    if (command == IDM_REDO) PlayListRedo();
    if (command == IDM_IDLE_FIND) IdleFindCommand();
    if (command == IDM_IDLE_DELETE) IdleDeleteCommand();
    if (command == IDM_VERIFY_SAVES) ToggleVerifySetting();
}

void RouteCommand(uint16_t id, uint16_t code) {
    // The destination list is handled before the click test because its notifications have codes
    // of their own; those other than a changed selection end here.
    if (id == IDC_DEST_LIST) {
        if (code == LBN_SELCHANGE) HozonSakiListSelChange();
        return;
    }
    // Edit fields and the other list also send notifications, and these must not be taken for
    // clicks.
    if (code != BN_CLICKED) return;
    for (int32_t i = 0; i < kCommandRouteCount; ++i) {
        if (kCommandRoutes[i].id == id) return kCommandRoutes[i].handler();
    }
    // Reached only when no command route has the number. For example, 1025 is not in
    // kCommandRoutes and gives StepFrames(-100) here; a number in neither table is ignored.
    for (const StepRoute& r : kStepRoutes) {
        if (r.id == id) return StepFrames(r.step);
    }
}
}

intptr_t MainWndProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // A save pumps the window while it runs: it sees the messages first.
    if (SaveRunMessage(message, wparam, lparam)) return 0;
    // This does not end the message: the same WM_COMMAND goes on to RouteCommand below, which
    // finds no route for a menu number.
    if (message == WM_COMMAND) RouteContextCommand(LowWord(wparam));
    // The halves of lparam are read as signed 16-bit values, so a pointer left of or above the
    // window gives a small negative number: 0xFFFF becomes -1, not 65535. The values mean
    // something only for the pointer messages.
    int32_t x = static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lparam)));
    int32_t y = static_cast<int16_t>(HighWord(static_cast<uintptr_t>(lparam)));
    switch (message) {
    case WM_CREATE:
        // Must come first: the window is still being created, and the steps below already look up
        // controls and move the window through MainWnd.
        MainWnd = window;
        CreateMainControls(window);
        RunPostCreateSteps();
        return 0;
    case WM_DESTROY:
        // AppShutdown ends by posting the quit message, which lets RunMessageLoop return to
        // AppMain.
        AppShutdown();
        return 0;
    case WM_PAINT:
        PaintMainView(WindowCanvas(window));
        return 0;
    case WM_LBUTTONDOWN:
        PointerPress(x, y);
        return 0;
    case WM_MOUSEMOVE:
        PointerMove(wparam, x, y);
        return 0;
    case WM_LBUTTONUP:
        PointerRelease(x);
        return 0;
    case WM_MOUSEWHEEL:
        PointerWheel(wparam, x, y);
        return 0;
    case WM_RBUTTONDOWN:
        MainWndContextMenu();
        return 0;
    case WM_KEYDOWN:
        // Here lparam carries the modifier keys, which MainWndKey compares exactly with its table,
        // not the repeat count and scan code of the Windows message.
        MainWndKey(static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam));
        return 0;
    case WM_TIMER:
        PlayTick();
        return 0;
    case WM_DROPFILES:
        AviDrop(static_cast<DropId>(wparam));
        return 0;
    case WM_CLOSE:
        // Destroying the window brings WM_DESTROY and with it the whole shutdown. Ctrl+Q takes
        // this path too, by posting WM_CLOSE.
        DestroyWindow(window);
        return 0;
    case WM_COMMAND:
        RouteCommand(LowWord(wparam), HighWord(wparam));
        return 0;
    case WM_FAST_PREVIEW_OVER:
        FastPreviewOver();
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}
