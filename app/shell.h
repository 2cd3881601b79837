// What the subsystems below the shell reach of it: the main window and its
// control and command numbers, the values and fonts of start-up, the layout
// flag, the control-group switch and the wait cursor.  This part of the shell
// is a library of its own beneath the subsystems; the rest of the shell
// (routing, layouts, menus) stays in app/app.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"
#include "platform/window.h"

// Control numbers of the main window.
enum MainControl : int32_t {
    IDC_CUT = 1000,
    IDC_NOW_FRAME = 1004,
    IDC_NOW_TIME = 1007,
    IDC_WND_MODE = 1009,
    IDC_FILE_PATH = 1011,
    IDC_SORT_LIST = 1012,
    IDC_SAVE_NAME = 1013,
    IDC_PLAY = 1015,
    IDC_STOP = 1016,
    IDC_BACK_TO_START = 1017,
    IDC_SAVE = 1018,
    IDC_SPLIT_AV = 1019,
    IDC_ADD_DEST = 1020,
    IDC_FAST_PREVIEW = 1021,
    IDC_STEP_NEXT = 1022,
    IDC_SPLIT_SAVE = 1026,
    IDC_JUMP_FRAME = 1028,
    IDC_JUMP_OK = 1029,
    IDC_NO_DRAW_DRAG = 1040,
    IDC_NEXT_KEY = 1044,
    IDC_PREV_KEY = 1045,
    IDC_LAST_FRAME = 1046,
    IDC_FIRST_FRAME = 1047,
    IDC_MUTE = 1048,
    IDC_TOTAL_FRAMES = 1050,
    IDC_AFTER_TIME = 1052,
    IDC_DELETE_SEGMENT = 1055,
    IDC_FPS_TEXT = 1056,
    IDC_DRAG_HINT = 1057,
    IDC_DEST_LIST = 1060,
    IDC_DEST_DELETE = 1061,
};

// One control of a window's control table.
struct ControlDef {
    int32_t id;
    ControlClass cls;
    const char* caption;
    int32_t x, y, width, height;
    uint32_t style;
};

// The fast preview thread has drawn its last frame; the window thread ends it.
constexpr uint32_t WM_FAST_PREVIEW_OVER = WM_APP + 1;

// Context-menu commands.
constexpr int32_t IDM_DELETE_SEGMENT = 102;
constexpr int32_t IDM_SELECT_PREV = 105;
constexpr int32_t IDM_SELECT_NEXT = 106;
constexpr int32_t IDM_STAY_AFTER_SAVE = 120;
constexpr int32_t IDM_HELP = 121;
constexpr int32_t IDM_UNDO = 130;
constexpr int32_t IDM_REDO = 131;
constexpr int32_t IDM_IDLE_FIND = 111;
constexpr int32_t IDM_IDLE_DELETE = 112;
constexpr int32_t IDM_VERIFY_SAVES = 132;

// Windows and graphic objects made at start-up (the destination window:
// destinations/destinations.h).
extern WindowId MainWnd;
extern FontId glControlFont;
extern FontId glDestFont;
extern FontId glPromptFont;

// Program-wide values of start-up.
extern int32_t glMainWndWidth;
extern int32_t glMainWndHeight;
extern std::string glBuhinFolder;

// The narrow topmost bar instead of the wide window.
extern bool glNarrowMode;
// "ドラッグ中は画面表示しない" (control 1040) is ticked.
extern int32_t NoDrawWhileDrag;
// "保存した後も閉じない": the window and the project stay after a save.
extern bool glStayAfterSave;

// The shell's routines that the subsystems call.  The shell hands them over
// when it starts; before that there is no window whose controls they switch.
extern void (*glEnableControlGroupsProc)(bool enable);
extern void (*glSwitchWndModeProc)();
// The play, save and navigation groups, in that order, with one flag.
void EnableControlGroups(bool enable);
// From the current layout to the other one.
void SwitchWndMode();

// The wait cursor over the main window; the calls nest.
extern int8_t WaitCursorDepth;
void WaitCursorSet();
void WaitCursorEnd();

// For the programs that run the shell (the editor, tests, benchmarks, the
// batch driver): start-up up to the message loop.  False when the program is
// to end at once (second instance, no audio device).
bool AppStartup();
