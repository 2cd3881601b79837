// The process-wide project tables and the mapping between play-list
// indices, segments and timeline pixels.
#include "project/editing.h"
#include "project/project.h"

#include <cmath>

// Holds the element table, the segment table and the current position as shared globals, and
// derives one from another. A caller sets glNowIndex and then runs ResolvePlayListIndex, which
// finds the segment among the marks and fills in the element, the frame within it and the
// segment's length. The remaining glNow values are therefore current only after that call. Two
// further functions convert between play-list indices and timeline pixels through TimelineLeft and
// FramesPerPixel.
std::string LoadPath[kElementSlots];
AviFile* LoadpAviFile[kElementSlots];
AviStream* LoadpAviVideo[kElementSlots];
AviStream* LoadpAviAudio[kElementSlots];
AviFileInfo LoadFileInfo[kElementSlots];
AviStreamInfo LoadStreamInfo[kElementSlots];
AviGetFrame* LoadpGetFrame[kElementSlots];
int32_t LoadWidth[kElementSlots];
int32_t LoadHeight[kElementSlots];
double LoadFps[kElementSlots];
int32_t LoadMsPerFrame[kElementSlots];
uint32_t LoadFrSuu[kElementSlots];
float LoadScale[kElementSlots];
uint32_t LoadNowIndex[kElementSlots];
const uint8_t* LoadLastFrame[kElementSlots];
WaveFormat LoadWaveFmt[kElementSlots];
uint64_t LoadWaveSize[kElementSlots];
WaveHeader LoadWaveHdr[kElementSlots];
uint32_t LoadWaveBytesPerFr[kElementSlots];
FileMapDC glMotoDC[kElementSlots];
// Frames of the element in use across its segments; KukanInsert adds to it, and KukanDelete calls
// HoldElement once it falls to zero or below.
int32_t LoadUseFrSuu[kElementSlots];

uint32_t LoadedCount;
uint32_t glLoadNum;
float MaxFps = 60.0f;

// Segment k covers the frames from mark k up to, but not including, mark k + 1, so the table needs
// one slot more than the segment records.
uint32_t glMarkPLIndex[kMarkSlots];
uint32_t glKukanElNum[kKukanSlots];
uint32_t glKukanStartInEl[kKukanSlots];
FileMapDC glhKukanBmpDC[kKukanSlots];
RegionId glhKukanRgn[kKukanSlots];
uint32_t glKukanSuu;
// Stays one above glKukanSuu, as the end of the last segment is a mark too; an empty play list
// still has mark 0.
uint32_t glMarkSuu = 1;
uint32_t glPlayListFrSuu;

uint32_t glNowIndex;
uint32_t glNowKukanNum;
uint32_t glNowElNum;
uint32_t glNowIndexInNowEl;
uint32_t glNowIndexInNowKukan;
uint32_t glNowKukanFrSuu;

int32_t TimelineLeft = 10;
int32_t TimelineTop = 300;
int32_t TimelineWidth;
float FramesPerPixel = 1.0f;
int32_t PosMarkerX = 10;
int32_t PosMarkerY = 354;
int32_t PosMarkerWidth = 20;
int32_t PosMarkerHeight = 30;

int32_t glPosDragging;
int32_t glPlaying;

uint32_t glInsElNum;
uint32_t glInsStartInEl;
uint32_t glInsFrSuu;

// Handles are only set to null here, not closed, so open ones must go through
// ReleaseElementHandles first.
void ProjectReset() {
    for (int32_t i = 0; i < kElementSlots; ++i) {
        LoadPath[i].clear();
        LoadpAviFile[i] = nullptr;
        LoadpAviVideo[i] = nullptr;
        LoadpAviAudio[i] = nullptr;
        LoadFileInfo[i] = AviFileInfo{};
        LoadStreamInfo[i] = AviStreamInfo{};
        LoadpGetFrame[i] = nullptr;
        LoadWidth[i] = LoadHeight[i] = 0;
        LoadFps[i] = 0;
        LoadMsPerFrame[i] = 0;
        LoadFrSuu[i] = 0;
        LoadScale[i] = 0;
        LoadNowIndex[i] = 0;
        LoadLastFrame[i] = nullptr;
        LoadWaveFmt[i] = WaveFormat{};
        LoadWaveSize[i] = 0;
        LoadWaveHdr[i] = WaveHeader{};
        LoadWaveBytesPerFr[i] = 0;
        glMotoDC[i] = FileMapDC{};
        LoadUseFrSuu[i] = 0;
    }
    for (int32_t k = 0; k < kKukanSlots; ++k) {
        glKukanElNum[k] = glKukanStartInEl[k] = 0;
        glhKukanBmpDC[k] = FileMapDC{};
        glhKukanRgn[k] = 0;
    }
    for (uint32_t& m : glMarkPLIndex) m = 0;
    LoadedCount = glLoadNum = 0;
    glKukanSuu = glPlayListFrSuu = 0;
    glMarkSuu = 1;
    glNowIndex = glNowKukanNum = glNowElNum = glNowIndexInNowEl = glNowIndexInNowKukan = glNowKukanFrSuu = 0;
    glPosDragging = glPlaying = 0;
    glInsElNum = glInsStartInEl = glInsFrSuu = 0;
    PlayListHistoryReset();
}

// The decoder goes before its stream and the streams before their file. Null handles are skipped,
// so a second call does nothing; LoadedCount is left to the caller.
void ReleaseElementHandles(uint32_t slot) {
    if (LoadpGetFrame[slot]) AVIStreamGetFrameClose(LoadpGetFrame[slot]);
    if (LoadpAviVideo[slot]) AVIStreamRelease(LoadpAviVideo[slot]);
    if (LoadpAviAudio[slot]) AVIStreamRelease(LoadpAviAudio[slot]);
    if (LoadpAviFile[slot]) AVIFileRelease(LoadpAviFile[slot]);
    LoadpGetFrame[slot] = nullptr;
    LoadpAviVideo[slot] = nullptr;
    LoadpAviAudio[slot] = nullptr;
    LoadpAviFile[slot] = nullptr;
    LoadLastFrame[slot] = nullptr;
}

namespace {
// With marks 0, 100, 250, index 99 gives 0, index 100 gives 1, and 250 or beyond gives 2, which is
// no segment; the caller must clamp it.
uint32_t SegmentOfNowIndex() {
    if (static_cast<int32_t>(glNowIndex) <= 0) return 0;
    uint32_t k = 0;
    for (; k < glMarkSuu; ++k) {
        if (glMarkPLIndex[k] == glNowIndex) return k;
        if (glMarkPLIndex[k] > glNowIndex) return k == 0 ? 0 : k - 1;
    }
    return k - 1;
}
}

void ResolvePlayListIndex() {
    if (static_cast<int32_t>(glNowIndex) <= 0 && LoadedCount == 0) {
        glNowKukanNum = 0;
        glNowElNum = glLoadNum;
        glNowIndexInNowEl = glNowIndexInNowKukan = glNowKukanFrSuu = 0;
        return;
    }
    uint32_t seg = SegmentOfNowIndex();
    // LastFrame sets the index to the end mark, which resolves one past the last segment.
    if (glKukanSuu > 0 && seg > glKukanSuu - 1) seg = glKukanSuu - 1;
    if (glKukanSuu == 0) seg = 0;
    glNowElNum = glKukanElNum[seg];
    glNowKukanNum = seg;
    // Start 40, mark 100 and index 120 give element frame 60.
    glNowIndexInNowEl = glKukanStartInEl[seg] + glNowIndex - glMarkPLIndex[seg];
    uint32_t frames = LoadFrSuu[glNowElNum];
    if (glNowIndexInNowEl >= frames) glNowIndexInNowEl = frames - 1;
    glNowIndexInNowKukan = glNowIndex - glMarkPLIndex[seg];
    glNowKukanFrSuu = glMarkPLIndex[seg + 1] - glMarkPLIndex[seg];
    ShowNowTimes();
}

int32_t PlayListIndexToX(uint32_t index) {
    // Deleting the last segment leaves a scale of zero, which must not become a divisor.
    if (FramesPerPixel == 0.0f) return TimelineLeft;
    float step = static_cast<float>(index) / FramesPerPixel;
    float x = step + static_cast<float>(TimelineLeft);
    return static_cast<int32_t>(std::trunc(x));
}

// At 2.5 frames per pixel and left edge 10, x 50 gives 100. Index 101 is also drawn at 50, so a
// round trip can lose frames. An x left of the edge would wrap to a huge index; PlaceForX handles
// that case beforehand.
uint32_t XToPlayListIndex(int32_t x) {
    float v = static_cast<float>(x - TimelineLeft) * FramesPerPixel;
    return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v)));
}
