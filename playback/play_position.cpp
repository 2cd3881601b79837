// The timer tick that moves the picture to what the listener hears, and the
// way back to where playback started.
#include <algorithm>
#include <string>

#include "app/shell.h"
#include "display/display.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

uint32_t glPlayClockFrame = 0;
uint32_t glPlayClockTick = 0;

namespace {

void FollowClockFrom(uint32_t frame) {
    glPlaySoundOn = 0;
    glPlayClockFrame = frame;
    glPlayClockTick = TickCount();
}

uint32_t ClockFrame() {
    const uint32_t ms = uint32_t(std::max(LoadMsPerFrame[glPlayElNum], 1));
    return glPlayClockFrame + (TickCount() - glPlayClockTick) / ms;
}

// The element frame on screen, counted from the start of playback.
uint32_t ShownFrame() {
    return glPlayStartInEl + (glNowIndex > glPlayStartIndex ? glNowIndex - glPlayStartIndex : 0);
}

// The element frame that playback has reached: the frame whose sound the
// device has played, never before the start frame.  The clock takes over
// when no sound plays, or when the sound ran out before its segment did
// (a sound shorter than its video); at a segment's end the picture waits
// there, as the sound does.
uint32_t ReachedFrame() {
    if (!glPlaySoundOn) return ClockFrame();
    uint32_t played = 0;
    if (waveOutGetPosition(glhWaveOut, &played) != MMSYSERR_NOERROR) {
        FollowClockFrom(ShownFrame());
        return glPlayClockFrame;
    }
    const uint32_t n = std::max(glPlayStartInEl, ElementFrameAtByte(glPlayElNum, glPlayStartByte + played));
    // A frame of slack: the last sample block rounds to the frame before.
    if (played >= glPlayWaveHdr.bufferLength && n + 1 < glPlaySegmentEndInEl && !WaveOutNextWindow())
        FollowClockFrom(n);
    return n;
}

void DrawOnWindow(bool withTimeline) {
    WindowCanvasGuard guard(MainWnd);
    DrawPosMarker(&guard.Canvas());
    if (withTimeline) DrawTimeline(&guard.Canvas());
}

} // namespace

// Ticks come more often than frames: a tick that moves neither the marker
// nor the picture leaves the window as the last one drew it.
void PlayTick() {
    if (glPlaying == 0) return;
    ResolvePlayListIndex();
    SetWindowText(GetDlgItem(MainWnd, IDC_NOW_FRAME), std::to_string(glNowIndex));
    const int32_t markerX = PlayListIndexToX(glNowIndex);
    const uint32_t n = ReachedFrame();
    const uint32_t next = glPlayStartIndex + (n - glPlayStartInEl);
    const bool ends = glNowIndex >= glPlayListFrSuu || n >= LoadFrSuu[glPlayElNum] || next >= glPlayListFrSuu;
    if (ends || markerX != PosMarkerX || next != glNowIndex) {
        PosMarkerX = markerX;
        DrawOnWindow(false);
        InvalidateWindow(MainWnd);
    }
    if (ends) return PlayStop();
    glNowIndex = next;
    ResolvePlayListIndex();
    LoadNowIndex[glNowElNum] = glNowIndexInNowEl;
}

void PlayBackToStart() {
    glNowIndex = glPlayStartIndex;
    ResolvePlayListIndex();
    PosMarkerX = PlayListIndexToX(glNowIndex);
    LoadNowIndex[glNowElNum] = glNowIndexInNowEl;
    DrawOnWindow(true);
    ShowNowIndex();
}
