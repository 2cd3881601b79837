// The project as it stood before a save, put back after it when the window
// stays open: planning splits segments and loads its pieces as elements,
// and the split save cuts the tables down between its two files.
#include <algorithm>
#include <iterator>

#include "app/shell.h"
#include "display/display.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

struct Kept {
    uint32_t marks[kMarkSlots];
    uint32_t elNums[kKukanSlots];
    uint32_t starts[kKukanSlots];
    uint32_t kukanSuu, markSuu, playListFrSuu, nowIndex, nowKukanNum, nowElNum;
    uint32_t nowIndexInEl[kElementSlots];
    int32_t useFrSuu[kElementSlots];
    bool loaded[kElementSlots];
    float maxFps, framesPerPixel;
    int32_t markerX; // where the user left it, not always where the index falls
};
Kept gKept;

} // namespace

void ProjectKeepTake() {
    Kept& k = gKept;
    std::copy(std::begin(glMarkPLIndex), std::end(glMarkPLIndex), k.marks);
    std::copy(std::begin(glKukanElNum), std::end(glKukanElNum), k.elNums);
    std::copy(std::begin(glKukanStartInEl), std::end(glKukanStartInEl), k.starts);
    k.kukanSuu = glKukanSuu;
    k.markSuu = glMarkSuu;
    k.playListFrSuu = glPlayListFrSuu;
    k.nowIndex = glNowIndex;
    k.nowKukanNum = glNowKukanNum;
    k.nowElNum = glNowElNum;
    std::copy(std::begin(LoadNowIndex), std::end(LoadNowIndex), k.nowIndexInEl);
    std::copy(std::begin(LoadUseFrSuu), std::end(LoadUseFrSuu), k.useFrSuu);
    for (int32_t i = 0; i < kElementSlots; ++i) k.loaded[i] = LoadpAviFile[i] != nullptr;
    k.maxFps = MaxFps;
    k.framesPerPixel = FramesPerPixel;
    k.markerX = PosMarkerX;
}

void ProjectKeepRestore() {
    const Kept& k = gKept;
    // Pieces the save loaded leave again; the files they came from are gone.
    for (int32_t i = 0; i < kElementSlots; ++i)
        if (!k.loaded[i] && LoadpAviFile[i]) LoadElementRelease(uint32_t(i));
    std::copy(std::begin(k.marks), std::end(k.marks), glMarkPLIndex);
    std::copy(std::begin(k.elNums), std::end(k.elNums), glKukanElNum);
    std::copy(std::begin(k.starts), std::end(k.starts), glKukanStartInEl);
    glKukanSuu = k.kukanSuu;
    glMarkSuu = k.markSuu;
    glPlayListFrSuu = k.playListFrSuu;
    std::copy(std::begin(k.nowIndexInEl), std::end(k.nowIndexInEl), LoadNowIndex);
    std::copy(std::begin(k.useFrSuu), std::end(k.useFrSuu), LoadUseFrSuu);
    MaxFps = k.maxFps;
    FramesPerPixel = k.framesPerPixel;
    KukanRgnRebuild();
    for (uint32_t s = 0; s < glKukanSuu; ++s) MakeSegmentThumbnail(glKukanElNum[s], s);
    glNowIndex = k.nowIndex;
    ResolvePlayListIndex();
    // The selection as it was, also where it is not the one the index falls in.
    glNowKukanNum = k.nowKukanNum;
    glNowElNum = k.nowElNum;
    PosMarkerX = k.markerX;
    ShowTotals();
    ShowNowIndex();
    DrawTimeline(nullptr);
}
