// A save beside the window: the save runs inside its command on the window
// thread and pumps the window between its chunks, so the window repaints,
// the progress box moves, and its cancel button, Esc and closing the window
// are heard.  Everything that would change the project is refused meanwhile.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

uint32_t gShowAfterMs = 500;
constexpr uint32_t kRedrawEveryMs = 100;
constexpr uint32_t kPumpEveryMs = 20;
constexpr Color kFrameColor = Rgb(90, 90, 90);
constexpr Color kBarColor = Rgb(255, 150, 200);
constexpr int32_t kCancelWidth = 80;
constexpr int32_t kCancelHeight = 22;

// The run of a save.
bool gRunning = false;
bool gCancelled = false;
bool gCloseAfter = false;
bool gAskingClose = false;
std::vector<std::pair<WindowId, bool>> gWasEnabled;
uint32_t gLastPumped = 0;
uint64_t gSteps = 0;
uint64_t gCancelAfter = 0;
void (*gStepHook)(uint64_t step) = nullptr;

// The box of the pass that runs.
bool gActive = false;
bool gShown = false;
uint32_t gStart = 0;
uint32_t gPassStart = 0;
uint32_t gLastDrawn = 0;
std::string gPass;
uint64_t gTotal = 0;
uint64_t gDone = 0;

// Over the frame view, or over the band of the narrow bar, which has no view.
Rect ProgressBox() { return glNarrowMode ? Rect{10, 2, 390, 54} : Rect{30, 110, 410, 170}; }

WindowId CancelButton() { return GetDlgItem(MainWnd, kSaveCancelId); }

// "残り約 N 秒" once the pass has run long enough to tell; "" before.
std::string TimeLeft(uint64_t done) {
    const uint32_t ran = TickCount() - gPassStart;
    if (done == 0 || done >= gTotal || ran < 1000) return "";
    const uint64_t leftMs = uint64_t(ran) * (gTotal - done) / done;
    const uint64_t seconds = (leftMs + 999) / 1000;
    if (seconds >= 90) return "　残り約 " + std::to_string((seconds + 30) / 60) + " 分";
    return "　残り約 " + std::to_string(seconds) + " 秒";
}

std::string BoxText(uint64_t done) {
    const uint64_t percent = gTotal ? std::min(done, gTotal) * 100 / gTotal : 0;
    return gPass + "　" + std::to_string(percent) + "%" + TimeLeft(done);
}

void DrawBox(Surface& s, uint64_t done) {
    Rect box = ProgressBox();
    FillRect(s, box, kFrameColor);
    Rect inner{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
    FillRect(s, inner, Rgb(255, 255, 255));
    int32_t width = inner.right - inner.left - 16;
    int32_t filled = gTotal ? int32_t(int64_t(width) * int64_t(std::min(done, gTotal)) / int64_t(gTotal)) : 0;
    Rect bar{inner.left + 8, inner.bottom - 20, inner.left + 8 + filled, inner.bottom - 8};
    FillRect(s, bar, kBarColor);
    FontId font = s.font;
    s.font = glControlFont;
    s.textColor = Rgb(0, 0, 0);
    s.textBackground = Rgb(255, 255, 255);
    TextOut(s, inner.left + 8, inner.top + 6, BoxText(done));
    s.font = font;
}

void DrawOnCanvas() {
    WindowCanvasGuard guard(MainWnd);
    DrawBox(guard.Canvas(), gDone);
}

void Show() {
    if (!gShown) {
        const Rect box = ProgressBox();
        WindowId cancel = CancelButton();
        MoveWindow(cancel, box.right - 10 - kCancelWidth, box.top + 5, kCancelWidth, kCancelHeight, false);
        ShowWindow(cancel, true);
    }
    gShown = true;
    DrawOnCanvas();
}

// The controls of both windows as they were, all of them off but the cancel.
void DisableControls() {
    gWasEnabled.clear();
    for (WindowId c : ChildWindows(MainWnd)) {
        gWasEnabled.push_back({c, IsWindowEnabled(c)});
        EnableWindow(c, false);
    }
    if (HozonWnd) {
        gWasEnabled.push_back({HozonWnd, IsWindowEnabled(HozonWnd)});
        EnableWindow(HozonWnd, false);
    }
}

void RestoreControls() {
    for (const auto& [window, enabled] : gWasEnabled) EnableWindow(window, enabled);
    gWasEnabled.clear();
}

void AskToClose() {
    if (gAskingClose || gCloseAfter) return;
    gAskingClose = true;
    const int answer = MessageBox(MainWnd, "保存を中止して閉じますか？", "保存しています",
                                  MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
    gAskingClose = false;
    if (answer != IDYES) return;
    gCloseAfter = true;
    SaveCancel();
}

} // namespace

void SetSaveProgressDelay(uint32_t ms) { gShowAfterMs = ms; }
void SetSaveCancelAfter(uint64_t steps) { gCancelAfter = steps; }
void SetSaveStepHook(void (*hook)(uint64_t step)) { gStepHook = hook; }

void SaveRunBegin() {
    if (gRunning) return;
    // The canvas shows the project as the save found it while the save runs.
    PaintPendingNow(MainWnd);
    gRunning = true;
    gCancelled = false;
    gCloseAfter = false;
    gSteps = 0;
    gLastPumped = TickCount();
    DisableControls();
    CreateControl(MainWnd, ControlClass::Button, kSaveCancelId, "キャンセル", 0, 0, kCancelWidth, kCancelHeight, 0);
    SetControlFont(CancelButton(), glControlFont);
    // The window's wait cursor stops at the one control that still answers.
    SetWaitCursor(CancelButton(), false);
}

void SaveRunEnd() {
    if (!gRunning) return;
    SaveProgressEnd();
    DestroyWindow(CancelButton());
    RestoreControls();
    gRunning = false;
    gCancelled = false;
    InvalidateWindow(MainWnd);
    if (gCloseAfter) PostMessage(MainWnd, WM_CLOSE, 0, 0);
}

bool SaveRunning() { return gRunning; }
bool SaveCancelled() { return gCancelled; }
uint64_t SaveStepsTaken() { return gSteps; }
void SaveCancel() { gCancelled = gRunning; }

bool SaveRunMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!gRunning) return false;
    switch (message) {
    case WM_PAINT:
        if (gShown) DrawOnCanvas();
        return true;
    case WM_COMMAND:
        if (LowWord(wparam) == kSaveCancelId && HighWord(wparam) == BN_CLICKED) SaveCancel();
        return true;
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE) SaveCancel();
        if (wparam == 'Q' && lparam == KEYMOD_CTRL) AskToClose();
        return true;
    case WM_CLOSE:
        AskToClose();
        return true;
    case WM_DROPFILES:
        DragFinish(static_cast<DropId>(wparam));
        return true;
    // Nothing of the project moves meanwhile.
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_RBUTTONDOWN:
        return true;
    }
    return false;
}

void SaveProgressBegin(const std::string& pass, uint64_t total) {
    if (!gActive) gStart = TickCount();
    gActive = true;
    gPass = pass;
    gTotal = total;
    gDone = 0;
    gPassStart = TickCount();
    gLastDrawn = 0;
}

bool SaveProgressStep(uint64_t done) {
    ++gSteps;
    if (gStepHook) gStepHook(gSteps);
    if (gCancelAfter && gSteps >= gCancelAfter) {
        gCancelAfter = 0;
        SaveCancel();
    }
    gDone = done;
    if (gCancelled || !MainWnd) return !gCancelled;
    uint32_t now = TickCount();
    if (gActive && now - gStart >= gShowAfterMs && (!gShown || now - gLastDrawn >= kRedrawEveryMs || done >= gTotal)) {
        gLastDrawn = now;
        Show();
    }
    if (gRunning && now - gLastPumped >= kPumpEveryMs) {
        gLastPumped = now;
        PumpMessages();
    }
    return !gCancelled;
}

bool SaveProgressChunks(uint64_t done, uint64_t total) {
    if (done == 0) SaveProgressBegin("保存しています", total);
    return SaveProgressStep(done);
}

void SaveProgressEnd() {
    if (gShown && MainWnd) {
        ShowWindow(CancelButton(), false);
        InvalidateWindow(MainWnd);
    }
    gActive = false;
    gShown = false;
}
