// Undo and redo of the play list.  Every change keeps the tables as they were
// before it; an element whose last segment went stays open (held) while a step
// can bring it back, so an undo never has to load a file again.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "app/shell.h"
#include "display/display.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

struct PlayListState {
    std::array<uint32_t, kMarkSlots> marks{};
    std::array<uint32_t, kKukanSlots> elNum{};
    std::array<uint32_t, kKukanSlots> startInEl{};
    std::array<int32_t, kElementSlots> useFrSuu{};
    uint32_t kukanSuu = 0;
    uint32_t markSuu = 0;
    uint32_t frSuu = 0;
    uint32_t nowIndex = 0;
    float maxFps = 0;
    bool operator==(const PlayListState&) const = default;
};

std::deque<PlayListState> gUndo;
std::deque<PlayListState> gRedo;
int gChangeDepth = 0;
PlayListState gBeforeChange;
bool gHeld[kElementSlots];

PlayListState CurrentState() {
    PlayListState s;
    std::copy(std::begin(glMarkPLIndex), std::end(glMarkPLIndex), s.marks.begin());
    std::copy(std::begin(glKukanElNum), std::end(glKukanElNum), s.elNum.begin());
    std::copy(std::begin(glKukanStartInEl), std::end(glKukanStartInEl), s.startInEl.begin());
    std::copy(std::begin(LoadUseFrSuu), std::end(LoadUseFrSuu), s.useFrSuu.begin());
    s.kukanSuu = glKukanSuu;
    s.markSuu = glMarkSuu;
    s.frSuu = glPlayListFrSuu;
    s.nowIndex = glNowIndex;
    s.maxFps = MaxFps;
    return s;
}

void PushBounded(std::deque<PlayListState>& steps, const PlayListState& s) {
    steps.push_back(s);
    if (steps.size() > kPlayListUndoSteps) steps.pop_front();
}

uint64_t SegmentKey(uint32_t el, uint32_t startInEl) { return (uint64_t(el) << 32) | startInEl; }

// A segment's thumbnail is a picture of its first frame, so segments of one
// element and start share one; those of every state that a step can reach
// are kept here, and the rest are dropped.
std::map<uint64_t, std::vector<uint32_t>> gThumbnails;

void ReleaseHeld(uint32_t slot) {
    gHeld[slot] = false;
    LoadedCount += 1;
    LoadElementRelease(slot);
}

// What no step can bring back any more goes: thumbnails, and held elements.
void ForgetUnreachable() {
    std::set<uint64_t> reachable;
    std::array<bool, kElementSlots> used{};
    auto add = [&](const PlayListState& s) {
        for (uint32_t k = 0; k < s.kukanSuu; ++k) reachable.insert(SegmentKey(s.elNum[k], s.startInEl[k]));
        for (int32_t slot = 0; slot < kElementSlots; ++slot) used[slot] = used[slot] || s.useFrSuu[slot] > 0;
    };
    for (const PlayListState& s : gUndo) add(s);
    for (const PlayListState& s : gRedo) add(s);
    std::erase_if(gThumbnails, [&](const auto& entry) { return !reachable.contains(entry.first); });
    for (uint32_t slot = 0; slot < uint32_t(kElementSlots); ++slot) {
        if (gHeld[slot] && !used[slot]) ReleaseHeld(slot);
    }
}

void RememberThumbnails() {
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const Surface* from = glhKukanBmpDC[k].hdc;
        if (!from) continue;
        gThumbnails[SegmentKey(glKukanElNum[k], glKukanStartInEl[k])].assign(
            from->pixels, from->pixels + size_t(from->width) * size_t(from->height));
    }
}

void RestoreThumbnails() {
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        EnsureThumbnailSurface(k);
        Surface* dst = glhKukanBmpDC[k].hdc;
        if (!dst) continue;
        auto kept = gThumbnails.find(SegmentKey(glKukanElNum[k], glKukanStartInEl[k]));
        if (kept != gThumbnails.end() && kept->second.size() == size_t(dst->width) * size_t(dst->height)) {
            std::copy(kept->second.begin(), kept->second.end(), dst->pixels);
            continue;
        }
        MakeSegmentThumbnail(glKukanElNum[k], k);
    }
}

// Elements that leave the play list are held; those that come back are loaded again.
void RestoreElementUse(const PlayListState& to) {
    for (int32_t slot = 0; slot < kElementSlots; ++slot) {
        bool usedNow = LoadUseFrSuu[slot] > 0;
        bool usedThen = to.useFrSuu[slot] > 0;
        if (usedNow && !usedThen) HoldElement(uint32_t(slot));
        if (!usedNow && usedThen && gHeld[slot]) {
            gHeld[slot] = false;
            LoadedCount += 1;
        }
        LoadUseFrSuu[slot] = to.useFrSuu[slot];
    }
}

void Restore(const PlayListState& to) {
    PlaybackHalt();
    RestoreElementUse(to);
    std::copy(to.marks.begin(), to.marks.end(), std::begin(glMarkPLIndex));
    std::copy(to.elNum.begin(), to.elNum.end(), std::begin(glKukanElNum));
    std::copy(to.startInEl.begin(), to.startInEl.end(), std::begin(glKukanStartInEl));
    glKukanSuu = to.kukanSuu;
    glMarkSuu = to.markSuu;
    glPlayListFrSuu = to.frSuu;
    MaxFps = to.maxFps;
    FramesPerPixel = float(glPlayListFrSuu) / float(TimelineWidth);
    RestoreThumbnails();
    GoToPlayListIndex(to.nowIndex);
    KukanRgnRebuild();
    DrawTimeline(nullptr);
    ShowNowIndex();
    ShowTotals();
    EnableControlGroups(glKukanSuu > 0);
    InvalidateWindow(MainWnd);
}

// An undo or redo moves one state from `from` to `to`; refused while the
// preview thread reads the tables.
void Step(std::deque<PlayListState>& from, std::deque<PlayListState>& to) {
    if (from.empty() || gChangeDepth != 0 || glFastState != 0) return;
    PushBounded(to, CurrentState());
    RememberThumbnails();
    PlayListState target = from.back();
    from.pop_back();
    Restore(target);
    ForgetUnreachable();
}

} // namespace

void PlayListChangeBegin() {
    if (gChangeDepth++ != 0) return;
    gBeforeChange = CurrentState();
    RememberThumbnails();
}

void PlayListChangeEnd() {
    if (--gChangeDepth != 0 || CurrentState() == gBeforeChange) return;
    PushBounded(gUndo, gBeforeChange);
    gRedo.clear();
    ForgetUnreachable();
}

void PlayListUndo() { Step(gUndo, gRedo); }
void PlayListRedo() { Step(gRedo, gUndo); }
bool PlayListCanUndo() { return !gUndo.empty(); }
bool PlayListCanRedo() { return !gRedo.empty(); }

void HoldElement(uint32_t slot) {
    if (glPlaying != 0 && slot == glPlayElNum) PlayStop();
    gHeld[slot] = true;
    LoadedCount -= 1;
}

bool ElementHeldForUndo(uint32_t slot) { return gHeld[slot]; }

bool ReleaseHeldElements() {
    bool any = false;
    for (uint32_t slot = 0; slot < uint32_t(kElementSlots); ++slot) {
        if (!gHeld[slot]) continue;
        ReleaseHeld(slot);
        any = true;
    }
    gUndo.clear();
    gRedo.clear();
    gThumbnails.clear();
    return any;
}

void PlayListHistoryReset() {
    for (bool& held : gHeld) held = false;
    gUndo.clear();
    gRedo.clear();
    gThumbnails.clear();
    gChangeDepth = 0;
}
