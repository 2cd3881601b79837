// The left button on the timeline: selecting a segment, dragging the
// position marker; and stepping the selection from the context menu.
#include <cstdint>

#include "app/shell.h"
#include "display/display.h"
#include "media/media.h"
#include "platform/graphics.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

int32_t PosMarkerHover = 0;

namespace {

// The fast preview thread reads the segment table and the position while it
// runs.  Selection and dragging change both, so they are refused until the
// preview has ended (deletion likewise, in segments.cpp).
bool PreviewRunning() { return glFastState != 0; }

bool OnMarker(int32_t x, int32_t y) { return PosMarkerRgn != 0 && RegionContains(PosMarkerRgn, x, y); }

void MoveToSegmentStart(uint32_t kukan) {
    GoToPlayListIndex(glMarkPLIndex[kukan]);
    ShowNowIndex();
}

// The position under pointer x, held inside the play list; between the ends
// the marker sits exactly under the pointer.
void PlaceForX(int32_t x) {
    if (glPlayListFrSuu == 0) return;
    if (x < TimelineLeft) {
        glNowIndex = 0;
        PosMarkerX = TimelineLeft;
    } else if (float(float(x - TimelineLeft) * FramesPerPixel) > float(glPlayListFrSuu - 1)) {
        glNowIndex = glPlayListFrSuu - 1;
        PosMarkerX = PlayListIndexToX(glNowIndex);
    } else {
        glNowIndex = XToPlayListIndex(x);
        PosMarkerX = x;
    }
    ResolvePlayListIndex();
    uint32_t shown = glNowIndexInNowEl;
    if (LoadFrSuu[glNowElNum] > 0 && shown > LoadFrSuu[glNowElNum] - 1) shown = LoadFrSuu[glNowElNum] - 1;
    LoadNowIndex[glNowElNum] = shown;
    if (glNarrowMode) SwitchWndMode();
    ShowNowIndex();
}

constexpr int32_t kBandHeight = 54;
constexpr int32_t kWheelShiftFrames = 10;
// Turn left over from the last wheel message: fine-grained wheels send
// parts of a notch.
int32_t gWheelRest = 0;

bool OverFrameView(int32_t x, int32_t y) {
    return !glNarrowMode && x >= 0 && x < kViewBoxWidth && y >= 0 && y < kViewBoxHeight;
}

// The band with its strips and, where the window shows it, the marker below.
bool OverBand(int32_t x, int32_t y) {
    if (x < TimelineLeft || x >= TimelineLeft + TimelineWidth) return false;
    if (y >= TimelineTop && y < TimelineTop + kBandHeight) return true;
    return !glNarrowMode && y >= PosMarkerY && y < PosMarkerY + PosMarkerHeight;
}

} // namespace

// One frame per notch, ten with Shift, as the step buttons move; only while
// those buttons can be used.
void PointerWheel(uintptr_t wparam, int32_t x, int32_t y) {
    if (!OverFrameView(x, y) && !OverBand(x, y)) return;
    if (glPosDragging || !IsWindowEnabled(GetDlgItem(MainWnd, IDC_STEP_NEXT))) return;
    gWheelRest += int16_t(HighWord(wparam));
    const int32_t notches = gWheelRest / WHEEL_DELTA;
    gWheelRest -= notches * WHEEL_DELTA;
    if (notches == 0) return;
    // Turning the wheel towards the user goes on in time, as a page scrolls down.
    const int32_t perNotch = (LowWord(wparam) & MK_SHIFT) ? kWheelShiftFrames : 1;
    StepFrames(-notches * perNotch);
}

void PointerPress(int32_t x, int32_t y) {
    SetCapture(MainWnd);
    if (PreviewRunning()) return;
    if (glKukanSuu >= 1 && OnMarker(x, y)) {
        glPosDragging = 1;
        if (glPlaying != 0 && glPlayResume == 0) {
            glPlayResume = 1;
            PlayStop();
        }
        InvalidateWindow(MainWnd);
        return;
    }
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        if (k == glNowKukanNum || glhKukanRgn[k] == 0 || !RegionContains(glhKukanRgn[k], x, y)) continue;
        MoveToSegmentStart(k);
        return;
    }
}

void PointerMove(uintptr_t keys, int32_t x, int32_t y) {
    if ((keys & MK_LBUTTON) == 0 || PreviewRunning()) glPosDragging = 0;
    if (glPosDragging == 0) {
        PosMarkerHover = OnMarker(x, y) ? 1 : 0;
        InvalidateWindow(MainWnd);
        return;
    }
    PlaceForX(x);
}

void PointerRelease(int32_t x) {
    ReleaseCapture();
    if (glPosDragging != 0 && !PreviewRunning()) {
        glPosDragging = 0;
        PlaceForX(x);
    }
    glPosDragging = 0;
    if (glPlayResume == 1) {
        glPlayResume = 0;
        MainWnd_CommandButton5_Click();
    }
}

void KukanSelectStep(int32_t direction) {
    if (glKukanSuu == 0 || PreviewRunning()) return;
    uint32_t k = glNowKukanNum;
    if (direction == kSelectNext) k += 1;
    if (direction != kSelectNext && k > 0) k -= 1;
    MoveToSegmentStart(k < glKukanSuu ? k : glKukanSuu - 1);
}
