// Idle stretches: where the screen stood still and nobody spoke.  Found
// from the index and the sound alone (no frame is decoded), cut out of the
// play list as segments of their own and deleted on request.
//
// A frame is unchanged when its chunk
//   - is empty (the recorder dropped a repeated frame),
//   - is a delta chunk of at most the element's still cost + 20 bytes; the
//     still cost is what the codec spends on an unchanged screen: the
//     smallest middle size of the runs of four or more consecutive delta
//     chunks whose sizes lie within 12 bytes of each other (at 640 x 480:
//     H.264 26, with B-frames 20..29, MPEG-4 232 (one bit per macroblock),
//     TSCC 2, ZMBV 24, MS Video 1 40).  The slack takes H.264's re-coded
//     blocks on a still screen (up to 43 bytes against 26) and leaves the
//     smallest real change (52 bytes for a 64 x 32 box in H.264; +40 for one
//     macroblock in MPEG-4 at 1920 x 1080); a blinking text cursor in TSCC
//     (+18..20) counts as still,
//   - is a key chunk byte-identical to the key chunk of the picture shown
//     since the last change,
//   - or is a key chunk of a delta codec after an unchanged frame, whose
//     deltas fall back to the still cost within four frames, and which is
//     either in a lossy codec (H.264, MPEG-4: their keys of one still picture
//     differ in bytes) no more than 1/128 larger than the still picture's
//     key (x264 re-sends a still picture smaller: 1403 bytes, then 709), or
//     has no key to compare with (the still picture began with a delta).
//     Lossless codecs repeat a still picture's key bytes (ZMBV, MS Video 1),
//     so there a key chunk that differs from it is a change.  A change that
//     lands exactly on a key frame with no key to compare with, or in a
//     lossy codec makes the key smaller, is not seen: the new picture then
//     shows at the cut.
// The deltas right after a key chunk, up to four, before they fall back to
// the still cost (or to empty chunks), refine the key picture and count as
// unchanged (H.264 and MPEG-4 spend +20..+55 bytes there).  A codec with no
// delta chunks at all has only pictures: each key chunk stands for itself.
// Not told apart: MPEG-4 with B-frames, whose still P and B frames differ
// threefold in size (none of their frames counts as unchanged).
// The frames of a stretch are unchanged and their sound is quiet: no 10 ms
// window that the frame's sound touches has an RMS level above the limit.
#pragma once

#include <cstdint>
#include <vector>

#include "project/project.h"

// Settings of the next search (the batch driver's `idle` sets them).
struct IdleSettings {
    double minSec = 5.0;     // shortest idle run that counts
    double marginSec = 0.5;  // kept at each end of a run
    double dbfs = -50.0;     // RMS of a 10 ms window must stay below this
};
extern IdleSettings glIdleSettings;

// A run of frames: element frames or play-list indices, as the caller says.
struct IdleRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// The stretches that the last search cut out, by element frames, in play-list
// order; the deletion command removes the segments that show exactly these.
extern uint32_t glIdleSuu;
extern uint32_t glIdleElNum[kMaxKukan];
extern uint32_t glIdleStartInEl[kMaxKukan];
extern uint32_t glIdleFrSuu[kMaxKukan];

// 1 for each frame of the element's video whose chunk shows no change.
std::vector<uint8_t> IdleStillFrames(AviStream* video);
// 1 for each frame of [first, first + count) of the element whose sound stays
// below `dbfs`; every frame is quiet when the element has no sound.
std::vector<uint8_t> IdleQuietFrames(uint32_t slot, uint32_t first, uint32_t count, double dbfs);
// The element's idle stretches (element frames), margins taken off.
std::vector<IdleRange> IdleElementStretches(uint32_t slot, const IdleSettings& settings);
// The stretches of the play list (play-list indices, ascending): the
// elements' stretches within each segment.
std::vector<IdleRange> IdlePlayListStretches(const IdleSettings& settings);

// Which stretches are cut out: each moved inward where a cut would fall
// within a frame of a mark, and, when the cuts need more segments than
// `freeSegments`, the longest that fit.  Ascending.
std::vector<IdleRange> IdlePlanCuts(const std::vector<IdleRange>& stretches, uint32_t freeSegments);

// Context-menu commands.
// "無変化の区間を探す": cuts each stretch out as a segment and selects the first.
void IdleFindCommand();
// "無変化の区間をすべて削除": after one confirmation, deletes every segment of
// the last search (searching first when there is none).
void IdleDeleteCommand();
