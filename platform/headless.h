// What tests and the batch driver use to steer the headless backend and to
// look at its state.  The real backend answers these as well where it can
// (the window list, the records of message boxes), so tests can run either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

struct MessageBoxRecord {
    WindowId owner = 0;
    std::string text;
    std::string caption;
    uint32_t flags = 0;
};

// Every message box shown so far, in order.
const std::vector<MessageBoxRecord>& ShownMessageBoxes();
void ClearShownMessageBoxes();
// How a box is answered: headless, at once (default: IDOK, or IDYES for yes/no
// boxes); the real backend shows the box and presses that button in it.
void SetMessageBoxAnswer(std::function<int(const MessageBoxRecord&)> answer);

// Headless: how a popup menu is answered (default: no choice).
void SetMenuAnswer(std::function<int32_t(const std::vector<MenuItem>&)> answer);

// Dispatches queued messages (posted messages, pending paints) until none is
// left or the quit message was posted.  Returns false once quit was posted.
bool PumpMessages();
// Runs the message loop (posted messages, paints, timers) for `ms` of real
// time.  Returns false once quit was posted.
bool RunMessagesFor(uint32_t ms);
// PumpMessages, again and again while a thread of the program runs that may
// still post (CreateThread), until nothing is left and no such thread runs.
bool PumpMessagesWhileThreadsRun();
bool QuitPosted();
int QuitExitCode();

// Headless: a drop of these paths at a client point of the window; the caller
// posts WM_DROPFILES with it.  Any thread: the drops lock.
DropId MakeDrop(WindowId window, const std::vector<std::string>& paths, Point client);

// Headless: the pointer's screen position, for menus.
void SetCursorScreenPos(Point p);

// Headless: fire every timer of the window once, as if its period had passed.
void FireTimers(WindowId window);

std::vector<WindowId> TopLevelWindows();
bool WaitCursorShown(WindowId window);
WindowId CaptureWindow();

// What a user does to a control, in either backend: a click on a button (a
// check box toggles first) sends WM_COMMAND BN_CLICKED to the parent; false
// when the control is disabled, hidden or not a button.  The real backend
// presses the Qt widget itself.
bool ClickControl(WindowId button);
// The user presses a key in the top-level window: the real backend hands a
// key event to the window's focused widget, so an edit box that has the focus
// keeps it; the headless one sends WM_KEYDOWN.  False for a window that is
// not a top-level one.
bool PressKey(WindowId window, uint32_t key, uint32_t modifiers);
// The user selects list entry `index`: a change sends LBN_SELCHANGE when the
// list notifies; the entry that is already selected sends nothing.  False
// when the list is disabled, hidden or the index is bad.
bool UserSelectListEntry(WindowId list, int32_t index);
// The user asks the window manager to maximize a top-level window (the
// title bar's button or a double click on it); false when the window is
// not top-level.
bool UserMaximize(WindowId window);

// What is really on screen: the headless records, or the Qt widget itself.
struct NativeWidgetState {
    Rect rect; // control: parent client coordinates; top-level: client area on screen
    std::string text;
    bool visible = false;
    bool enabled = false;
    bool checked = false;
    std::vector<std::string> entries;
    int32_t curSel = -1;
    // Real backend: where the control lets its text go and where the text's
    // glyphs fall when drawn unclipped, in the control's font and wrapping
    // (both in control coordinates; empty for a control without text).
    Rect textRoom;
    Rect textInk;
};
bool QueryNativeWidget(WindowId window, NativeWidgetState& out);
// The client area as the screen would show it (real: the widget rendered with
// its children; headless: the canvas).  Pixels 0x00RRGGBB, top-down.
bool GrabWindowClient(WindowId window, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
