// Application shell: the main window, its controls and routing, start-up,
// shutdown and the two window layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell.h"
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

// The control table, in creation order.
struct ControlDef {
    int32_t id;
    ControlClass cls;
    const char* caption;
    int32_t x, y, width, height;
    uint32_t style;
};
extern const ControlDef kMainControls[];
extern const int32_t kMainControlCount;

// Command routing: a button's BN_CLICKED runs its handler.
struct CommandRoute {
    int32_t id;
    void (*handler)();
};
struct StepRoute {
    int32_t id;
    int32_t step;
};
extern const CommandRoute kCommandRoutes[];
extern const int32_t kCommandRouteCount;
extern const StepRoute kStepRoutes[16];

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

// The keyboard (WM_KEYDOWN of the main window).
void MainWndKey(uint32_t key, uint32_t modifiers);

// Windows and graphic objects made at start-up (MainWnd: app/shell.h).
extern WindowId HozonWnd; // destination window, "NORMAL3"
extern FontId glControlFont;
extern FontId glDestFont;
extern FontId glPromptFont;

// Program-wide values of start-up.
extern int32_t glMainWndWidth;
extern int32_t glMainWndHeight;
extern std::string glBuhinFolder;
extern int32_t glWaveSamplesPerSec;
extern uint16_t glWaveBitsPerSample;
extern uint32_t glWaveOutDevice;

// Control groups, always switched together in this order.
void EnablePlayButtons(bool enable);
void EnableSaveButtons(bool enable);
void EnableNaviButtons(bool enable);
// The three groups above in one switch, and the wait cursor: app/shell.h.
extern int8_t WaitCursorDepth;
extern int32_t NoDrawWhileDrag;

void NoDrawCheckClicked();
void RunPostCreateSteps();

// Start-up up to the message loop.  False when the program is to end at
// once (second instance, no audio device).
bool AppStartup();
// The whole program: start-up, message loop, end; returns the exit code.
// `files` (absolute paths) open as a drop at the end of the play list; when
// another start holds the window, they go to it instead.
int AppMain(const std::vector<std::string>& files);

intptr_t MainWndProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Shutdown (WM_DESTROY of the main window).
void AppShutdown();
void ClearFolder(const std::string& folder);

// Window layouts.
extern bool glNarrowMode;
extern Rect glWideRect;
void SwitchWndMode();
void SaveWndPos(const std::string& path, WindowId window);
void LoadWndPos(const std::string& path, WindowId window);
bool KeepWndOnScreen(WindowId window);

// Context menu.
void PopUpMenuAdd(const std::string& text, int32_t command, bool ticked, bool disabled);
void PopUpMenu(WindowId owner);
void MainWndContextMenu();
// "使い方とバージョン": the keys, the mouse and every control, and the version.
void ShowHelp();

// "保存した後も閉じない": the window and the project stay after a save.
// Read at start-up from its settings file, written when the menu switches it.
extern bool glStayAfterSave;
void StayAfterSaveLoad();
void StayAfterSaveToggle();

// Settings files.
constexpr const char* kSettingsFolder = "個人設定";
constexpr const char* kFileMapFolder = "ファイルマップフォルダ";
