// Playback state and its start and stop.
#include "playback/playback.h"

#include "app/shell.h"
#include "platform/avi.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/project.h"

std::atomic<int32_t> glFastState{0};
int32_t glPlayResume = 0;
uint32_t glPlayStartIndex = 0;
uint32_t glPlayStartInEl = 0;
uint64_t glPlayStartByte = 0;
uint32_t glPlayStartTick = 0;
uint32_t glPlayElNum = 0;

namespace {

constexpr uint32_t kPlayTimer = 0;
constexpr uint32_t kPlayTimerPeriodMs = 10;

} // namespace

void MainWnd_CommandButton5_Click() {
    EnableControlGroups(false);
    EnableWindow(GetDlgItem(MainWnd, IDC_STOP), true);
    glPlaying = 1;
    glPlayStartIndex = glNowIndex;
    ResolvePlayListIndex();
    glPlayStartInEl = glNowIndexInNowEl;
    glPlayElNum = glNowElNum;
    glPlayStartByte = ElementByteAtFrame(glPlayElNum, glPlayStartInEl);
    SetTimer(MainWnd, kPlayTimer, kPlayTimerPeriodMs);
    // The frames are now asked one after the other at speed.
    AviGetFramePlayback(LoadpGetFrame[glPlayElNum], true);
    // Without a sound stream the device of an earlier playback must not go on.
    if (LoadpAviAudio[glPlayElNum]) WaveOutStart();
    else WaveOutShut();
    glPlayStartTick = TickCount();
    glPlayClockFrame = glPlayStartInEl;
    glPlayClockTick = glPlayStartTick;
    ResolvePlayListIndex();
    LoadNowIndex[glNowElNum] = glNowIndexInNowEl;
    EnableControlGroups(true);
}

// A running preview is asked to end; the request stays until its thread
// has ended, so a slow decode cannot miss it.
void PlayStop() {
    glPlaying = 0;
    int32_t running = 1;
    glFastState.compare_exchange_strong(running, -1);
    WaveOutShut();
    AviGetFramePlayback(LoadpGetFrame[glPlayElNum], false);
}

void PlaybackHalt() {
    FastPreviewJoin();
    if (glPlaying != 0) PlayStop();
}
