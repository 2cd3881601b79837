// Application shell: the main window, its controls and routing, start-up,
// shutdown and the two window layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/types.h"
#include "platform/window.h"

// The control table, in creation order (ControlDef: app/shell.h).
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

// The keyboard (WM_KEYDOWN of the main window).
void MainWndKey(uint32_t key, uint32_t modifiers);

// Control groups, always switched together in this order; the body behind
// EnableControlGroups (app/shell.h).
void EnablePlayButtons(bool enable);
void EnableSaveButtons(bool enable);
void EnableNaviButtons(bool enable);
void MainWndEnableGroups(bool enable);

void NoDrawCheckClicked();
void RunPostCreateSteps();

// The whole program: start-up, message loop, end; returns the exit code.
// `files` (absolute paths) open as a drop at the end of the play list; when
// another start holds the window, they go to it instead.
int AppMain(const std::vector<std::string>& files);

intptr_t MainWndProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Shutdown (WM_DESTROY of the main window).
void AppShutdown();
void ClearFolder(const std::string& folder);

// Window layouts.
extern Rect glWideRect;
// The body behind SwitchWndMode (app/shell.h).
void MainWndSwitchMode();
void SaveWndPos(const std::string& path, WindowId window);
void LoadWndPos(const std::string& path, WindowId window);
bool KeepWndOnScreen(WindowId window);

// Context menu.
void PopUpMenuAdd(const std::string& text, int32_t command, bool ticked, bool disabled);
void PopUpMenu(WindowId owner);
void MainWndContextMenu();
// "使い方とバージョン": the keys, the mouse and every control, and the version.
void ShowHelp();

// "保存した後も閉じない" (glStayAfterSave, app/shell.h): read at start-up from
// its settings file, written when the menu switches it.
void StayAfterSaveLoad();
void StayAfterSaveToggle();
