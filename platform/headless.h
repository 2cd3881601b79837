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
// Headless: how a box is answered (default: IDOK, or IDYES for yes/no boxes).
void SetMessageBoxAnswer(std::function<int(const MessageBoxRecord&)> answer);

// Headless: how a popup menu is answered (default: no choice).
void SetMenuAnswer(std::function<int32_t(const std::vector<MenuItem>&)> answer);

// Dispatches queued messages (posted messages, pending paints) until none is
// left or the quit message was posted.  Returns false once quit was posted.
bool PumpMessages();
bool QuitPosted();
int QuitExitCode();

// Headless: a drop of these paths at a client point of the window; post
// WM_DROPFILES with it.
DropId MakeDrop(WindowId window, const std::vector<std::string>& paths, Point client);

// Headless: the pointer's screen position, for menus.
void SetCursorScreenPos(Point p);

// Headless: fire every timer of the window once, as if its period had passed.
void FireTimers(WindowId window);

std::vector<WindowId> TopLevelWindows();
bool WaitCursorShown(WindowId window);
WindowId CaptureWindow();
