// The wide window and the narrow topmost bar, each with its remembered position.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/project.h"

Rect glWideRect;

namespace {
const int32_t kWideOnlyControls[] = {1010, 1011, 1000, 1051, 1059, 1014, 1013};

std::string NarrowPosFile() { return std::string(kSettingsFolder) + "/MainWndPos細.txt"; }
std::string WidePosFile() { return std::string(kSettingsFolder) + "/MainWndPos.txt"; }

void ShowWideOnlyControls(bool show) {
    for (int32_t id : kWideOnlyControls) ShowWindow(GetDlgItem(MainWnd, id), show);
}

void MoveTotalTime(int32_t labelX, int32_t labelY, int32_t editX, int32_t editY) {
    MoveWindow(GetDlgItem(MainWnd, 1002), labelX, labelY, 50, 15, true);
    MoveWindow(GetDlgItem(MainWnd, 1003), editX, editY, 94, 15, true);
}

void OffsetSegmentRegions(int32_t dy) {
    for (uint32_t k = 0; k < glKukanSuu; ++k) OffsetRegion(glhKukanRgn[k], 0, dy);
}

// The mode can change while the fast preview draws on the same canvas.
void RedrawTimeline() {
    DrawTimeline(&WindowCanvasGuard(MainWnd).Canvas());
    InvalidateWindow(MainWnd);
}

void EnterNarrow() {
    glNarrowMode = true;
    TimelineTop = 0;
    ShowWideOnlyControls(false);
    glWideRect = GetWindowRect(MainWnd);
    MoveWindow(MainWnd, glWideRect.left, glWideRect.bottom - 95, glWideRect.right - glWideRect.left, 95, true);
    LoadWndPos(NarrowPosFile(), MainWnd);
    // A bar saved on a larger screen would stay out of reach.
    KeepWndOnScreen(MainWnd);
    SetWindowZOrder(MainWnd, ZOrder::Topmost);
    SetWindowText(GetDlgItem(MainWnd, IDC_WND_MODE), "ウィンドウを大きく");
    MoveTotalTime(1110, 35, 1160, 35);
    OffsetSegmentRegions(-300);
    RedrawTimeline();
}

void EnterWide() {
    TimelineTop = 300;
    SaveWndPos(NarrowPosFile(), MainWnd);
    glNarrowMode = false;
    ShowWideOnlyControls(true);
    LoadWndPos(WidePosFile(), MainWnd);
    SetWindowZOrder(MainWnd, ZOrder::Top);
    SetWindowZOrder(MainWnd, ZOrder::NoTopmost);
    Rect now = GetWindowRect(MainWnd);
    MoveWindow(MainWnd, now.left, now.top, glWideRect.right - glWideRect.left, glWideRect.bottom - glWideRect.top,
               true);
    SetWindowZOrder(MainWnd, ZOrder::NoTopmost);
    KeepWndOnScreen(MainWnd);
    SetWindowText(GetDlgItem(MainWnd, IDC_WND_MODE), "ウィンドウを細く");
    MoveTotalTime(1069, 417, 1122, 415);
    OffsetSegmentRegions(300);
    RedrawTimeline();
}

// One decimal line of a position file: no sign handling, so "-" makes it negative.
int32_t LineValue(const std::string& line) {
    if (line.size() > 10) return 0; // no coordinate is that long
    int64_t v = 0;
    for (unsigned char c : line) v = v * 10 + (int64_t(c) - 48);
    if (v < 0 || v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

int32_t WorkAreaHeight() {
    Rect work = WorkArea();
    return work.bottom - work.top;
}

void MoveKeepingSize(WindowId window, int32_t x, int32_t y) {
    Rect r = GetWindowRect(window);
    MoveWindow(window, x, y, r.right - r.left, r.bottom - r.top, true);
}
}

void MainWndSwitchMode() {
    if (glNarrowMode)
        EnterWide();
    else
        EnterNarrow();
}

void SaveWndPos(const std::string& path, WindowId window) {
    Rect r = GetWindowRect(window);
    FileWriteText(path, std::to_string(r.left) + "\r\n" + std::to_string(r.top) + "\r\n");
}

void LoadWndPos(const std::string& path, WindowId window) {
    std::string text;
    if (!FileReadAll(path, text)) return;
    text = text.substr(0, text.find('\0'));
    int32_t values[2] = {0, 0};
    int found = 0;
    std::string line;
    for (size_t p = 0; p < text.size() && found < 2; ++p) {
        if (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') {
            values[found++] = LineValue(line);
            line.clear();
            ++p;
            continue;
        }
        line += text[p];
    }
    // A place past the screen's far edges is taken as that edge before the
    // window's size is added to it: a value near INT32_MAX would overflow.
    MoveKeepingSize(window, std::min(values[0], VirtualScreenWidth()), std::min(values[1], WorkAreaHeight()));
}

// The left and top checks look at the place the right and bottom checks
// moved the window to, so that a window larger than the screen ends at the
// edge 0 with its caption reachable.
bool KeepWndOnScreen(WindowId window) {
    Rect r = GetWindowRect(window);
    int32_t vw = VirtualScreenWidth();
    int32_t wh = WorkAreaHeight();
    int32_t x = r.left, y = r.top;
    bool moved = false;
    if (r.right > vw) {
        x += vw - r.right;
        moved = true;
    }
    if (x < 0) {
        x = 0;
        moved = true;
    }
    if (r.bottom > wh) {
        y += wh - r.bottom;
        moved = true;
    }
    if (y < 0) {
        y = 0;
        moved = true;
    }
    if (!moved) return false;
    MoveKeepingSize(window, x, y);
    SetWindowZOrder(window, ZOrder::Top);
    return true;
}
