// The shell's state that the subsystems share, and its calls that they make.
#include "app/shell.h"

// Defines the state shared across the program and forwards two calls through pointers that
// AppStartup sets; while a pointer is null, its call does nothing.
WindowId MainWnd;
FontId glControlFont;
FontId glDestFont;
FontId glPromptFont;
int32_t glMainWndWidth;
int32_t glMainWndHeight;
std::string glBuhinFolder;
bool glNarrowMode;
int32_t NoDrawWhileDrag;
bool glStayAfterSave;
int8_t WaitCursorDepth;

void (*glEnableControlGroupsProc)(bool enable);
void (*glSwitchWndModeProc)();

void EnableControlGroups(bool enable) {
    if (glEnableControlGroupsProc) glEnableControlGroupsProc(enable);
}

void SwitchWndMode() {
    if (glSwitchWndModeProc) glSwitchWndModeProc();
}

void WaitCursorSet() {
    ++WaitCursorDepth;
    SetWaitCursor(MainWnd, true);
}

void WaitCursorEnd() {
    --WaitCursorDepth;
    // After two WaitCursorSet calls the first end leaves 1 and keeps the cursor; the second
    // reaches 0 and restores it.
    if (WaitCursorDepth == 0) SetWaitCursor(MainWnd, false);
}
