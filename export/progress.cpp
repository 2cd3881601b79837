// Progress of a long save, drawn over the frame view while the save runs
// inside its handler: the window shows it although no message is handled.
#include <algorithm>
#include <string>

#include "app/shell.h"
#include "export/export.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

uint32_t gShowAfterMs = 500;
constexpr uint32_t kRedrawEveryMs = 100;
constexpr Color kFrameColor = Rgb(90, 90, 90);
constexpr Color kBarColor = Rgb(255, 150, 200);

bool gActive = false;
bool gShown = false;
uint32_t gStart = 0;
uint32_t gLastDrawn = 0;
std::string gPass;
uint64_t gTotal = 0;

// Over the frame view, or over the band of the narrow bar, which has no view.
Rect ProgressBox() { return glNarrowMode ? Rect{10, 2, 390, 54} : Rect{30, 110, 410, 170}; }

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
    TextOut(s, inner.left + 8, inner.top + 6, gPass + "　" + std::to_string(done) + " / " + std::to_string(gTotal));
    s.font = font;
}

void Show(uint64_t done) {
    PaintPendingNow(MainWnd);
    {
        WindowCanvasGuard guard(MainWnd); // let go before the screen shows it
        DrawBox(guard.Canvas(), done);
    }
    ShowCanvasNow(MainWnd);
    gShown = true;
}

} // namespace

void SetSaveProgressDelay(uint32_t ms) { gShowAfterMs = ms; }

void SaveProgressBegin(const std::string& pass, uint64_t total) {
    if (!gActive) gStart = TickCount();
    gActive = true;
    gPass = pass;
    gTotal = total;
    gLastDrawn = 0;
}

void SaveProgressStep(uint64_t done) {
    if (!gActive || !MainWnd) return;
    uint32_t now = TickCount();
    if (now - gStart < gShowAfterMs) return;
    if (gShown && now - gLastDrawn < kRedrawEveryMs && done < gTotal) return;
    gLastDrawn = now;
    Show(done);
}

void SaveProgressChunks(uint64_t done, uint64_t total) {
    if (done == 0) SaveProgressBegin("保存中", total);
    SaveProgressStep(done);
}

void SaveProgressEnd() {
    if (gShown && MainWnd) InvalidateWindow(MainWnd);
    gActive = false;
    gShown = false;
}
