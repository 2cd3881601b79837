// Messages, the posted queue, timers, capture, drops, message boxes and menus:
// the parts of the window layer that do not depend on the backend.
#include <condition_variable>
#include <deque>

#include "platform/ui/ui_internal.h"

namespace {

// Other threads may post, so the queue locks.
std::mutex gQueueMutex;
// Notified when a message is queued and when the count of posting threads changes, the two events
// that can end a wait in WaitForPosted.
std::condition_variable gQueueChanged;
std::deque<PostedMessage> gQueue;
// Threads of the program that may still post (guarded by the queue's mutex).
int gPostingThreads = 0;

bool gQuitPosted = false;
int gQuitCode = 0;
WindowId gCapture = 0;

struct DropRecord {
    std::vector<std::string> paths;
    Point point;
};
// Files opened from outside arrive on another thread.
std::mutex gDropMutex;
std::map<DropId, DropRecord> gDrops;
// ClearMessageState leaves this counter running, so an id handed out before a shutdown cannot name
// a drop made after it.
DropId gNextDrop = 1;

std::vector<MessageBoxRecord> gBoxes;

} // namespace

// Runs the procedure at once, on the caller's stack. The procedure may destroy the window, so
// callers must look a record up again afterwards. An unknown window or one without a procedure
// yields 0.
intptr_t SendMessage(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w || !w->proc) return 0;
    return w->proc(window, message, wparam, lparam);
}

void PostMessage(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard lock(gQueueMutex);
        gQueue.push_back({window, message, wparam, lparam});
    }
    gQueueChanged.notify_all();
    // Called with the queue's lock released, so a backend can pop the message without blocking on
    // the same mutex.
    Ui().MessagePosted();
}

void PostingThreadsChange(int delta) {
    {
        // Changed under the queue's mutex, so a waiter cannot miss the change between testing its
        // condition and going to sleep.
        std::lock_guard lock(gQueueMutex);
        gPostingThreads += delta;
    }
    gQueueChanged.notify_all();
}

bool WaitForPosted(std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock lock(gQueueMutex);
    auto arrived = [] { return !gQueue.empty(); };
    // With a deadline the count of posting threads plays no part: the wait lasts until a message
    // comes or the time is up, and false means the queue is still empty.
    if (until) return gQueueChanged.wait_until(lock, *until, arrived);
    // Without a deadline the last thread's end must also wake the waiter, or it would sleep for
    // good. False then means an empty queue and nobody left to fill it.
    gQueueChanged.wait(lock, [] { return !gQueue.empty() || gPostingThreads == 0; });
    return arrived();
}

bool PopPostedMessage(PostedMessage& m) {
    std::lock_guard lock(gQueueMutex);
    if (gQueue.empty()) return false;
    m = gQueue.front();
    gQueue.pop_front();
    return true;
}

void DispatchPosted(const PostedMessage& m) {
    SendMessage(m.window, m.message, m.wparam, m.lparam);
}

void DispatchPendingPaint(WindowRecord& w) {
    if (!w.paintPending) return;
    // Cleared before the send, so a flag set again while the procedure paints is kept for the next
    // call.
    w.paintPending = false;
    SendMessage(w.id, WM_PAINT, 0, 0);
}

intptr_t DefWindowProc(WindowId window, uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

int RunMessageLoop() {
    // A quit posted before the loop starts had no loop to end, so its code is returned here
    // instead of entering one.
    if (gQuitPosted) return gQuitCode;
    return Ui().RunLoop();
}

void PostQuitMessage(int exitCode) {
    gQuitPosted = true;
    gQuitCode = exitCode;
    Ui().QuitRequested(exitCode);
}

bool PumpMessages() {
    if (!gQuitPosted) Ui().Pump();
    return !gQuitPosted;
}

bool RunMessagesFor(uint32_t ms) {
    if (!gQuitPosted) Ui().RunFor(ms);
    return !gQuitPosted;
}

bool PumpMessagesWhileThreadsRun() {
    // Pumps before waiting, so messages already queued are handled even if no thread is running.
    do {
        if (!PumpMessages()) return false;
    } while (WaitForPosted(std::nullopt));
    return true;
}

bool QuitPosted() { return gQuitPosted; }
int QuitExitCode() { return gQuitCode; }

void SetTimer(WindowId window, uint32_t id, uint32_t periodMs) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    w->timers[id] = periodMs;
    Ui().TimerSet(*w, id);
}

void KillTimer(WindowId window, uint32_t id) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w || w->timers.erase(id) == 0) return;
    Ui().TimerKilled(*w, id);
}

void FireTimers(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    // The ids are copied first because a procedure may set or kill timers, which changes the map
    // being walked.
    std::vector<uint32_t> ids;
    for (auto& [id, period] : w->timers) ids.push_back(id);
    for (uint32_t id : ids) SendMessage(window, WM_TIMER, id, 0);
}

void SetCapture(WindowId window) { gCapture = window; }
void ReleaseCapture() { gCapture = 0; }
WindowId CaptureWindow() { return gCapture; }

Point GetCursorPos() { return Ui().CursorPos(); }
void SetCursorScreenPos(Point p) { Ui().SetCursorPos(p); }

// The real backend's drops are made here too.
DropId MakeDrop(WindowId, const std::vector<std::string>& paths, Point client) {
    std::lock_guard lock(gDropMutex);
    DropId id = gNextDrop++;
    gDrops[id] = {paths, client};
    return id;
}

void PostOpenFiles(WindowId window, const std::vector<std::string>& paths) {
    // The message carries only the drop's id. The paths stay in the table until the receiver calls
    // DragFinish.
    PostMessage(window, WM_DROPFILES, MakeDrop(window, paths, kNoDropPoint), 0);
}

std::vector<std::string> DragQueryFiles(DropId drop) {
    std::lock_guard lock(gDropMutex);
    auto it = gDrops.find(drop);
    return it == gDrops.end() ? std::vector<std::string>{} : it->second.paths;
}

Point DragQueryPoint(DropId drop) {
    std::lock_guard lock(gDropMutex);
    auto it = gDrops.find(drop);
    return it == gDrops.end() ? Point{} : it->second.point;
}

void DragFinish(DropId drop) {
    std::lock_guard lock(gDropMutex);
    gDrops.erase(drop);
}

const std::vector<MessageBoxRecord>& ShownMessageBoxes() { return gBoxes; }
void ClearShownMessageBoxes() { gBoxes.clear(); }

int MessageBox(WindowId owner, std::string_view text, std::string_view caption, uint32_t flags) {
    MessageBoxRecord box{owner, std::string(text), std::string(caption), flags};
    gBoxes.push_back(box);
    // Passes the local copy, not the stored element: a second box opened meanwhile can make the
    // vector move its elements.
    return Ui().ShowMessageBox(box);
}

int32_t TrackPopupMenu(WindowId owner, const std::vector<MenuItem>& items, Point screen) {
    return Ui().ShowMenu(owner, items, screen);
}

void ClearMessageState() {
    {
        std::lock_guard lock(gQueueMutex);
        gQueue.clear();
    }
    gQuitPosted = false;
    gQuitCode = 0;
    gCapture = 0;
    {
        std::lock_guard lock(gDropMutex);
        gDrops.clear();
    }
    gBoxes.clear();
}
