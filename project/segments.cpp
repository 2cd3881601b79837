// Cutting, deleting and inserting segments, and the per-segment records that
// travel with them.
#include <cstdint>

#include "app/shell.h"
#include "display/display.h"
#include "media/audio.h"
#include "media/filemap.h"
#include "platform/avi.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

constexpr int32_t kBandTop = 5;
constexpr int32_t kBandBottom = 49;

// A cut may not fall on a mark other than the first, nor one frame either side.
bool NearInnerMark(uint32_t index) {
    for (uint32_t k = 1; k < glMarkSuu; ++k) {
        int64_t mark = glMarkPLIndex[k];
        if (mark - 1 <= int64_t(index) && int64_t(index) <= mark + 1) return true;
    }
    return false;
}

void CopyThumbnail(uint32_t dst, uint32_t src) {
    FileMapDC& to = glhKukanBmpDC[dst];
    const FileMapDC& from = glhKukanBmpDC[src];
    if (to.hdc == nullptr || from.hdc == nullptr) return;
    BitBlt(*to.hdc, 0, 0, from.hdc->width, from.hdc->height, *from.hdc, 0, 0);
}

void CopyRecord(uint32_t dst, uint32_t src) {
    glKukanStartInEl[dst] = glKukanStartInEl[src];
    glKukanElNum[dst] = glKukanElNum[src];
    CopyThumbnail(dst, src);
}

void RecomputeFramesPerPixel() {
    FramesPerPixel = float(glPlayListFrSuu) / float(TimelineWidth);
}

enum class InsertPlace { Start, End, Before };

// Where KukanInsert puts the new segment; false when there is no room for the
// cut that an insertion inside a segment needs (the limit message is shown).
bool ChooseInsertPlace(InsertPlace& place) {
    if (glKukanSuu == 0) {
        place = InsertPlace::Start;
        return true;
    }
    ResolvePlayListIndex();
    if (glNowKukanNum == 0 && glNowIndex <= 1) {
        place = InsertPlace::Start;
        return true;
    }
    // Signed: a play list shorter than 3 frames still appends at its end.
    if (glNowKukanNum == glKukanSuu - 1 && int64_t(glNowIndex) >= int64_t(glPlayListFrSuu) - 3) {
        place = InsertPlace::End;
        return true;
    }
    place = InsertPlace::Before;
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        // Unsigned on purpose: below index 4 the lower bound wraps and no mark qualifies.
        if (glNowIndex - 4 <= glMarkPLIndex[k] && glMarkPLIndex[k] <= glNowIndex + 4) {
            glNowKukanNum = k;
            return true;
        }
    }
    if (glKukanSuu >= uint32_t(kMaxKukan) - 1) {
        KukanLimitMessage();
        return false;
    }
    KukanCut();
    return true;
}

// Makes room in the marks and records for a segment of length frames and
// returns its number.
uint32_t OpenSegmentSlot(InsertPlace place, uint32_t length) {
    if (place == InsertPlace::End) {
        glMarkPLIndex[glMarkSuu] = glMarkPLIndex[glMarkSuu - 1] + length;
        return glKukanSuu;
    }
    if (place == InsertPlace::Start && glKukanSuu == 0) {
        glNowIndex = 0;
        glMarkPLIndex[0] = 0;
        glMarkPLIndex[1] = length;
        return 0;
    }
    uint32_t c = place == InsertPlace::Start ? 0 : glNowKukanNum;
    if (place == InsertPlace::Start) glNowIndex = 0;
    for (uint32_t j = glMarkSuu; j >= c + 1; --j) glMarkPLIndex[j] = glMarkPLIndex[j - 1] + length;
    KukanRecordsMove(c + 1, c, glKukanSuu - c);
    return c;
}

} // namespace

void KukanLimitMessage() {
    MessageBox(MainWnd, "<(_ _)> これ以上、区間を増やせません。", "限界です。", MB_OK | MB_TOPMOST);
}

void KukanRecordsMove(uint32_t dst, uint32_t src, uint32_t n) {
    if (n == 0 || dst == src) return;
    if (dst > src) {
        for (uint32_t i = n; i-- > 0;) CopyRecord(dst + i, src + i);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) CopyRecord(dst + i, src + i);
}

void KukanRgnRebuild() {
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        if (glhKukanRgn[k] != 0) DeleteRegion(glhKukanRgn[k]);
        Rect box{PlayListIndexToX(glMarkPLIndex[k]), TimelineTop + kBandTop, PlayListIndexToX(glMarkPLIndex[k + 1]),
                 TimelineTop + kBandBottom};
        glhKukanRgn[k] = CreateRectRegion(box);
    }
}

void KukanCut() {
    PlayListChange change;
    if (glKukanSuu == 0) {
        MessageBox(MainWnd, "（‘ v‘）/　まずは、動画や画像をドロップしてください。", "区切るモノがありません",
                   MB_OK | MB_TOPMOST);
        return;
    }
    WaitCursorSet();
    ResolvePlayListIndex();
    if (glKukanSuu >= uint32_t(kMaxKukan)) {
        KukanLimitMessage();
    } else if (glNowIndex != 0 && !NearInnerMark(glNowIndex)) {
        uint32_t q = glNowKukanNum + 1;
        for (uint32_t j = glMarkSuu; j >= q + 1; --j) glMarkPLIndex[j] = glMarkPLIndex[j - 1];
        glMarkPLIndex[q] = glNowIndex;
        KukanRecordsMove(q + 1, q, glMarkSuu - q);
        glKukanElNum[q] = glNowElNum;
        glKukanStartInEl[q] = glNowIndexInNowEl;
        glMarkSuu += 1;
        glKukanSuu += 1;
        glNowIndex += 1;
        ResolvePlayListIndex();
        // The time read-out follows the step into the new segment; the frame number must too.
        ShowNowIndex();
        KukanRgnRebuild();
        MakeSegmentThumbnail(glNowElNum, glNowKukanNum);
        DrawTimeline(nullptr);
    }
    InvalidateWindow(MainWnd);
    WaitCursorEnd();
}

void LoadElementRelease(uint32_t slot) {
    // Playback reads the element's getter and tables until it stops.
    if (glPlaying != 0 && slot == glPlayElNum) PlayStop();
    ReleaseElementHandles(slot);
    ReleaseWave(slot);
    LoadWaveSize[slot] = 0;
    LoadedCount -= 1;
}

// The fast preview thread decodes from the element and segment tables while
// it runs, so deletion is refused then rather than racing it (selection and
// dragging are refused the same way, in pointer.cpp).
void KukanDelete() {
    if (glFastState != 0) return;
    PlayListChange change;
    WaitCursorSet();
    uint32_t c = glNowKukanNum;
    // With no segment the mark after the first is stale, not a length.
    if (glKukanSuu == 0 || c >= glKukanSuu || int64_t(glMarkPLIndex[c + 1]) - int64_t(glMarkPLIndex[c]) < 1) {
        WaitCursorEnd();
        return;
    }
    PlaybackHalt();
    uint32_t length = glMarkPLIndex[c + 1] - glMarkPLIndex[c];
    uint32_t element = glKukanElNum[c];
    if (c != glKukanSuu - 1) {
        KukanRecordsMove(c, c + 1, glMarkSuu - c - 1);
        for (uint32_t j = c + 1; j < glMarkSuu; ++j) glMarkPLIndex[j - 1] = glMarkPLIndex[j] - length;
    }
    glMarkSuu -= 1;
    glPlayListFrSuu -= length;
    glKukanSuu -= 1;
    LoadUseFrSuu[element] -= int32_t(length);
    if (LoadUseFrSuu[element] <= 0) HoldElement(element);
    RecomputeFramesPerPixel();
    if (c == glKukanSuu) c = glKukanSuu == 0 ? 0 : glKukanSuu - 1;
    GoToPlayListIndex(glMarkPLIndex[c]);
    ShowNowIndex();
    KukanRgnRebuild();
    ShowTotals();
    SleepMs(100);
    if (LoadedCount == 0) {
        EnableControlGroups(false);
    }
    InvalidateWindow(MainWnd);
    WaitCursorEnd();
}

void KukanInsert() {
    PlayListChange change;
    if (glKukanSuu >= uint32_t(kMaxKukan)) {
        KukanLimitMessage();
        return;
    }
    WaitCursorSet();
    InsertPlace place;
    if (!ChooseInsertPlace(place)) {
        WaitCursorEnd();
        return;
    }
    EnsureThumbnailSurface(glKukanSuu);
    uint32_t length = glInsFrSuu;
    uint32_t element = glInsElNum;
    uint32_t s = OpenSegmentSlot(place, length);
    glPlayListFrSuu += length;
    LoadUseFrSuu[element] += int32_t(length);
    glKukanElNum[s] = element;
    glKukanStartInEl[s] = glInsStartInEl;
    glMarkSuu += 1;
    glKukanSuu += 1;
    // One frame into the new segment, but never past a one-frame segment.
    RecomputeFramesPerPixel();
    GoToPlayListIndex(glMarkPLIndex[s] + (length > 1 ? 1 : 0));
    KukanRgnRebuild();
    MakeSegmentThumbnail(glNowElNum, glNowKukanNum);
    DrawTimeline(nullptr);
    ShowTotals();
    InvalidateWindow(MainWnd);
    WaitCursorEnd();
}
