// Moving a segment's start back to an earlier frame of its element: the save
// does it when a codec can be cut only at key frames.
#include "app/shell.h"
#include "display/display.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

uint32_t SegmentLength(uint32_t k) { return glMarkPLIndex[k + 1] - glMarkPLIndex[k]; }

// The segment before k shows the frames just before k's start.
bool FollowsOn(uint32_t k) {
    const uint32_t el = glKukanElNum[k];
    return k > 0 && glKukanElNum[k - 1] == el && glKukanStartInEl[k - 1] + SegmentLength(k - 1) == glKukanStartInEl[k];
}

// The cut passes the previous segment's start: the two become one.
void JoinWithPrevious(uint32_t k) {
    KukanRecordsMove(k, k + 1, glMarkSuu - k - 1);
    for (uint32_t j = k + 1; j < glMarkSuu; ++j) glMarkPLIndex[j - 1] = glMarkPLIndex[j];
    glMarkSuu -= 1;
    glKukanSuu -= 1;
}

// The frames before the start were not in the play list: they join it.
void Lengthen(uint32_t k, uint32_t frames) {
    glKukanStartInEl[k] -= frames;
    for (uint32_t j = k + 1; j < glMarkSuu; ++j) glMarkPLIndex[j] += frames;
    glPlayListFrSuu += frames;
    LoadUseFrSuu[glKukanElNum[k]] += int32_t(frames);
    FramesPerPixel = float(glPlayListFrSuu) / float(TimelineWidth);
}

} // namespace

void KukanStartMoveBack(uint32_t k, uint32_t startInEl) {
    if (k >= glKukanSuu || startInEl >= glKukanStartInEl[k]) return;
    const uint32_t back = glKukanStartInEl[k] - startInEl;
    const bool follows = FollowsOn(k);
    if (follows && SegmentLength(k - 1) <= back) {
        JoinWithPrevious(k);
    } else if (follows) {
        glMarkPLIndex[k] -= back;
        glKukanStartInEl[k] = startInEl;
        MakeSegmentThumbnail(glKukanElNum[k], k);
    } else {
        Lengthen(k, back);
        MakeSegmentThumbnail(glKukanElNum[k], k);
    }
    GoToPlayListIndex(glMarkPLIndex[k < glKukanSuu ? k : glKukanSuu - 1]);
    KukanRgnRebuild();
    ShowTotals();
    InvalidateWindow(MainWnd);
}
