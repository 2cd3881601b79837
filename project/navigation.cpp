// Moving the current position by buttons, and the five read-outs under the
// timeline.  Movers only change indices; the frame is decoded by the next paint.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/shell.h"
#include "display/display.h"
#include "media/filemap.h"
#include "platform/avi.h"
#include "platform/graphics.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

constexpr int32_t kTotalTimeControl = 1003;
constexpr const char* kWaitText = "（‘ v‘）/少々お待ちください";

// Truncation toward zero into 32 bits, wrapping like the integer conversions
// of the read-outs; a value without meaning (an infinite quotient) gives 0.
uint32_t TruncToU32(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e18) return 0;
    return uint32_t(int64_t(v));
}

// The quotient rounded to a 32-bit float, then truncated.
uint32_t FloatQuotient(double dividend, double divisor) { return TruncToU32(float(dividend / divisor)); }

void SetControlText(int32_t id, const std::string& text) {
    WindowId control = GetDlgItem(MainWnd, id);
    if (control != 0) SetWindowText(control, text);
}

uint32_t FramesToMs(uint32_t frames) { return FloatQuotient(double(uint32_t(1000u * frames)), double(MaxFps)); }

struct PositionCopy {
    uint32_t index;
    uint32_t kukan;
    uint32_t element;
    uint32_t inElement;
    uint32_t inKukan;
    uint32_t kukanFrSuu;
    int32_t markerX;
};

PositionCopy KeepPosition() {
    return {glNowIndex,           glNowKukanNum,   glNowElNum, glNowIndexInNowEl,
            glNowIndexInNowKukan, glNowKukanFrSuu, PosMarkerX};
}

void RestorePosition(const PositionCopy& kept) {
    glNowIndex = kept.index;
    glNowKukanNum = kept.kukan;
    glNowElNum = kept.element;
    glNowIndexInNowEl = kept.inElement;
    glNowIndexInNowKukan = kept.inKukan;
    glNowKukanFrSuu = kept.kukanFrSuu;
    PosMarkerX = kept.markerX;
    ShowNowTimes();
}

// The movers that may only act inside the current segment: take the resolved
// position when it stayed in the kept segment, else put everything back.
void CommitOrRestore(const PositionCopy& kept) {
    if (glNowKukanNum != kept.kukan) {
        RestorePosition(kept);
        return;
    }
    LoadNowIndex[glNowElNum] = glNowIndexInNowEl;
    PosMarkerX = PlayListIndexToX(glNowIndex);
    ShowNowIndex();
}

// Goes to element frame k when it lies inside the current segment.  The test
// on the segment's own range matters for the first and the last segment,
// whose resolution would otherwise accept indices outside the play list.
void MoveToKeyFrame(const PositionCopy& kept, int32_t k) {
    uint32_t c = glNowKukanNum;
    uint32_t start = glKukanStartInEl[c];
    uint32_t length = glMarkPLIndex[c + 1] - glMarkPLIndex[c];
    if (k < 0 || uint32_t(k) < start || uint32_t(k) - start >= length) return;
    glNowIndex = uint32_t(k) - start + glMarkPLIndex[c];
    ResolvePlayListIndex();
    CommitOrRestore(kept);
}

// Shown before a step that may decode for long, so the wait is visible.
void ShowStepWait() {
    Surface* buffer = glMainWndMemDC.hdc;
    if (buffer == nullptr) return;
    Rect frame{0, 0, 0, 0};
    ShownFrameSize(glNowElNum, frame.right, frame.bottom);
    BlackenRect(*buffer, frame);
    WindowCanvasGuard guard(MainWnd);
    Surface& canvas = guard.Canvas();
    BitBlt(canvas, 0, 1, buffer->width, buffer->height, *buffer, 0, 0);
    TextOut(canvas, 150, 120, kWaitText);
}

} // namespace

std::string MsToTimeText(uint32_t ms) {
    uint32_t s = FloatQuotient(ms, 1000.0);
    uint32_t m = FloatQuotient(s, 60.0);
    uint32_t h = FloatQuotient(m, 60.0);
    uint32_t c = FloatQuotient(ms, 10.0);
    char text[48];
    std::snprintf(text, sizeof text, "%02uh%02um%02us%02u", h, m % 60, s % 60, c % 100);
    return text;
}

void ShowNowTimes() {
    SetControlText(IDC_NOW_TIME, MsToTimeText(FramesToMs(glNowIndex)));
    SetControlText(IDC_AFTER_TIME, MsToTimeText(FramesToMs(glMarkPLIndex[glKukanSuu] - glNowIndex)));
}

void ShowNowIndex() {
    SetControlText(IDC_NOW_FRAME, std::to_string(glNowIndex));
    InvalidateWindow(MainWnd);
}

void ShowTotals() {
    if (int32_t(glPlayListFrSuu) <= 0) glPlayListFrSuu = 0;
    uint32_t total = 0;
    if (LoadFps[0] > 0) total = TruncToU32(double(uint32_t(1000u * glPlayListFrSuu)) / LoadFps[0]);
    SetControlText(kTotalTimeControl, MsToTimeText(total));
    SetControlText(IDC_TOTAL_FRAMES, std::to_string(glPlayListFrSuu));
}

void StepFrames(int32_t n) {
    if (LoadedCount == 0) return;
    ShowStepWait();
    WaitCursorSet();
    int64_t target = int64_t(glNowIndex) + n;
    int64_t last = int64_t(glPlayListFrSuu) - 1;
    if (target > last) target = last;
    if (target < 0) target = 0;
    GoToPlayListIndex(uint32_t(target));
    ShowNowIndex();
    WaitCursorEnd();
    DrawTimeline(&WindowCanvasGuard(MainWnd).Canvas());
    InvalidateWindow(MainWnd);
    ShowWindow(GetDlgItem(MainWnd, IDC_DRAG_HINT), false);
}

void NextKeyFrame() {
    PositionCopy kept = KeepPosition();
    AviStream* video = LoadpAviVideo[glNowElNum];
    if (video == nullptr) return;
    int32_t k = AVIStreamFindSample(video, int32_t(glNowIndexInNowEl + 1), FIND_NEXT_KEY);
    if (k == -1) return;
    MoveToKeyFrame(kept, k);
}

void PrevKeyFrame() {
    PositionCopy kept = KeepPosition();
    ResolvePlayListIndex();
    AviStream* video = LoadpAviVideo[glNowElNum];
    if (video == nullptr) return;
    int32_t k = AVIStreamFindSample(video, int32_t(glNowIndexInNowEl) - 1, FIND_PREV_KEY);
    if (k == -1) return;
    MoveToKeyFrame(kept, k);
}

void FirstFrame() {
    PositionCopy kept = KeepPosition();
    glNowIndex = 0;
    ResolvePlayListIndex();
    CommitOrRestore(kept);
}

void LastFrame() {
    PositionCopy kept = KeepPosition();
    glNowIndex = glMarkPLIndex[glKukanSuu];
    ResolvePlayListIndex();
    CommitOrRestore(kept);
}

void JumpToTypedFrame() {
    std::string text = GetWindowText(GetDlgItem(MainWnd, IDC_JUMP_FRAME));
    uint32_t n = 0;
    for (unsigned char ch : text) n = n * 10u + (uint32_t(ch) - 48u);
    if (n >= glPlayListFrSuu) return;
    GoToPlayListIndex(n);
    ShowNowIndex();
}

void GoToPlayListIndex(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
    LoadNowIndex[glNowElNum] = glNowIndexInNowEl;
    PosMarkerX = PlayListIndexToX(glNowIndex);
}
