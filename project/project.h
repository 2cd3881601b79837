// The project: element table (loaded files), segment table (the play list),
// the current position and the timeline geometry.  Process-wide; the window
// thread owns it.
//
// Threads: only the window thread writes the tables.  Another thread reads
// them only while the window thread changes nothing it reads: the commands
// that change the tables are refused while it runs or end it first (the
// fast preview's rule is in playback/playback.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "media/filemap.h"
#include "platform/audio.h"
#include "platform/avi.h"

constexpr int32_t kMaxElements = 50;  // usable slots 0..49
constexpr int32_t kElementSlots = 51; // slot 50 is never filled
constexpr int32_t kMaxKukan = 50;
constexpr int32_t kKukanSlots = 51;
constexpr int32_t kMarkSlots = 52;

// Element table.
extern std::string LoadPath[kElementSlots];
extern AviFile* LoadpAviFile[kElementSlots];
extern AviStream* LoadpAviVideo[kElementSlots];
extern AviStream* LoadpAviAudio[kElementSlots];
extern AviFileInfo LoadFileInfo[kElementSlots];
extern AviStreamInfo LoadStreamInfo[kElementSlots];
extern AviGetFrame* LoadpGetFrame[kElementSlots];
extern int32_t LoadWidth[kElementSlots];
extern int32_t LoadHeight[kElementSlots];
extern double LoadFps[kElementSlots];
extern int32_t LoadMsPerFrame[kElementSlots];
extern uint32_t LoadFrSuu[kElementSlots];
extern float LoadScale[kElementSlots];
extern uint32_t LoadNowIndex[kElementSlots];
extern const uint8_t* LoadLastFrame[kElementSlots];
extern WaveFormat LoadWaveFmt[kElementSlots];
// Bytes of the element's PCM, read through ReadWave (media/audio.h).
extern uint64_t LoadWaveSize[kElementSlots];
extern WaveHeader LoadWaveHdr[kElementSlots];
extern uint32_t LoadWaveBytesPerFr[kElementSlots];
extern FileMapDC glMotoDC[kElementSlots];
extern int32_t LoadUseFrSuu[kElementSlots];

extern uint32_t LoadedCount;
extern uint32_t glLoadNum;
extern float MaxFps;

// Segment table.
extern uint32_t glMarkPLIndex[kMarkSlots];
extern uint32_t glKukanElNum[kKukanSlots];
extern uint32_t glKukanStartInEl[kKukanSlots];
extern FileMapDC glhKukanBmpDC[kKukanSlots];
extern RegionId glhKukanRgn[kKukanSlots];
extern uint32_t glKukanSuu;
extern uint32_t glMarkSuu;
extern uint32_t glPlayListFrSuu;

// Current position.
extern uint32_t glNowIndex;
extern uint32_t glNowKukanNum;
extern uint32_t glNowElNum;
extern uint32_t glNowIndexInNowEl;
extern uint32_t glNowIndexInNowKukan;
extern uint32_t glNowKukanFrSuu;

// Timeline geometry.
extern int32_t TimelineLeft;
extern int32_t TimelineTop;
extern int32_t TimelineWidth;
extern float FramesPerPixel;
extern int32_t PosMarkerX;
extern int32_t PosMarkerY;
extern int32_t PosMarkerWidth;
extern int32_t PosMarkerHeight;

// Flags the subsystems share (window thread only).
extern int32_t glPosDragging;
extern int32_t glPlaying;

// Insertion request (written by the loader, read by KukanInsert).
extern uint32_t glInsElNum;
extern uint32_t glInsStartInEl;
extern uint32_t glInsFrSuu;

// Closes the element's frame decoder, streams and file and clears the handles
// (and the last decoded frame, which lives in the decoder).
void ReleaseElementHandles(uint32_t slot);

// Empties every table: the state of a program that has just started.
void ProjectReset();

void ResolvePlayListIndex();
int32_t PlayListIndexToX(uint32_t index);
uint32_t XToPlayListIndex(int32_t x);

// Refreshes the two time read-outs that ResolvePlayListIndex keeps current;
// provided by the navigation code.
void ShowNowTimes();
