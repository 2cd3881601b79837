// Playback with sound and the fast preview thread.
//
// Threads: playback is the window thread's (its timer tick, the buttons); the
// wave device reads the play buffer on its own thread, so WaveOutShut frees
// it only once the device has closed.  The fast preview thread and its
// helpers read the element tables of the previewed element (its video stream,
// size, scale and frame count) and the walk taken before the start; each
// helper decodes with a getter of its own.  They write nothing of the
// project: the pictures go to the window canvas under glFrameLock and the
// canvas guard (FrameHeader with them), and the end is posted as
// WM_FAST_PREVIEW_OVER.  While glFastState is not 0 the window thread changes
// none of what they read: a command that would is refused (deletion,
// selection, dragging, undo, the idle search) or ends the preview first
// (PlaybackHalt: a drop, a save, shutdown).  The thread only reads
// glFastState; the window thread sets it before the start, asks for a stop
// through it and clears it once the thread has been joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/audio.h"

// Fast preview: 0 idle, 1 running, -1 stop requested.  Shared with the
// preview thread.  The editing commands that change the segment table or the
// position (deletion, selection, dragging the marker) do nothing while it is
// not 0, so it must be nonzero from the moment a preview is started until its
// thread has finished with the tables.
extern std::atomic<int32_t> glFastState;

// A press on the position marker stopped playback; the release starts it again.
extern int32_t glPlayResume;

// Where the last playback started; glPlayStartByte is the element byte the
// play buffer starts at (the next stretch of a long sound moves it on).
extern uint32_t glPlayStartIndex;
extern uint32_t glPlayStartInEl;
extern uint64_t glPlayStartByte;
extern uint32_t glPlayStartTick;

// The program's wave settings, chosen at start-up: the output device, and
// the rate and sample size of sound written without a source to follow.
extern int32_t glWaveSamplesPerSec;
extern uint16_t glWaveBitsPerSample;
extern uint32_t glWaveOutDevice;

// The open wave output device and the play buffer it plays.
extern WaveOutHandle glhWaveOut;
extern WaveHeader glPlayWaveHdr;
extern WaveFormat glPlayWaveFmt;
extern uint8_t* glPlayWaveBuf;

// The element whose sound and frame rate drive the picture.
extern uint32_t glPlayElNum;
// 1 while the device plays the buffer and the picture follows its position;
// 0 when the picture follows the clock from glPlayClockFrame at glPlayClockTick
// (no sound, the sound did not start, or it ran out before its segment did).
extern int32_t glPlaySoundOn;
extern uint32_t glPlayClockFrame;
extern uint32_t glPlayClockTick;
// Element frame where the play buffer's segment ends.
extern uint32_t glPlaySegmentEndInEl;

// Button 1015: play the current segment from the current frame.
void MainWnd_CommandButton5_Click();
// Button 1016: stop playback and ask the fast preview to end.
void PlayStop();
// Button 1017: back to the frame where playback started.
void PlayBackToStart();
// WM_TIMER of the main window.
void PlayTick();
// Builds the play buffer of the current segment and starts the device.  A
// long sound plays in stretches of at most a play window each.
void WaveOutStart();
// The stretch after the one that has played, when the segment's sound goes
// on; false when it has ended or the device did not start.
bool WaveOutNextWindow();
// Test seam: the longest stretch the play buffer holds (0 = the usual).
void SetPlayWindowBytes(uint64_t bytes);
// Text of a multimedia error code ("" for 0).
std::string MmErrText(uint32_t code);
// Resets and closes the device and frees its buffer; failures are ignored
// (the device may not be open).
void WaveOutShut();

// Byte offset in element `el`'s PCM where the sound of `frame` starts: a
// whole sample block, at most the end of the last whole block.
uint64_t ElementByteAtFrame(uint32_t el, uint32_t frame);
// The element frame whose sound contains PCM byte `byte`.
uint32_t ElementFrameAtByte(uint32_t el, uint64_t byte);

// Button 1021: flip through the current element's key frames.
void FastPreviewStart();
// The preview thread's routine.
void FastPreviewThread();
// Ends a running preview and waits for its thread; called before anything
// the thread reads is released or changed (a new drop, a save, shutdown;
// deletion is refused while a preview runs).
void FastPreviewJoin();
// Ends a running preview and a running playback before the tables they read
// change or go (a drop, a deletion, a save, shutdown): the play-list indices
// the tick moves through would no longer match the sound.
void PlaybackHalt();
// WM_FAST_PREVIEW_OVER: waits for the thread, puts the position back and
// enables the controls again; nothing when no preview thread is left.
void FastPreviewOver();
// Test seam: when set, the preview thread calls it with each element frame
// it has drawn, before it looks for the next one.
extern void (*FastPreviewShown)(uint32_t frame);
