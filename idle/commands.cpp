// The context-menu commands on idle stretches: cut them out as segments of
// their own, and delete those segments after one confirmation.
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/shell.h"
#include "idle/idle.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"

// Searches the play list for idle stretches, cuts at their ends and later deletes the resulting
// segments. Find plans the cuts, CutAll makes them and Remember records which stretches became
// segments. The table holds element number, start frame and length instead of play-list indices,
// so IdleSegments can match it against the segments as they stand when a command runs. A segment
// whose start or length has changed since no longer matches.
IdleSettings glIdleSettings;
uint32_t glIdleSuu = 0;
uint32_t glIdleElNum[kMaxKukan];
uint32_t glIdleStartInEl[kMaxKukan];
uint32_t glIdleFrSuu[kMaxKukan];

namespace {

constexpr const char* kCaption = "ZelkamEdit";

void Inform(const std::string& text) { MessageBox(MainWnd, text, kCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST); }

bool NothingLoaded() {
    if (glKukanSuu != 0) return false;
    MessageBox(MainWnd, "（‘ v‘）/　まずは、動画や画像をドロップしてください。", "区切るモノがありません", MB_OK | MB_TOPMOST);
    return true;
}

bool IsMark(uint32_t index) { return std::find(glMarkPLIndex, glMarkPLIndex + glMarkSuu, index) != glMarkPLIndex + glMarkSuu; }

// Every end of the planned stretches that is no mark yet, cut in order.
void CutAll(const std::vector<IdleRange>& planned) {
    std::vector<uint32_t> cuts;
    // Touching stretches share an end, and IsMark can't see cuts still waiting in the list, so
    // duplicates are dropped here: {100, 50} and {150, 30} give 100, 150 and 180.
    for (const IdleRange& r : planned) {
        for (uint32_t x : {r.first, r.first + r.count})
            if (!IsMark(x) && std::find(cuts.begin(), cuts.end(), x) == cuts.end()) cuts.push_back(x);
    }
    std::sort(cuts.begin(), cuts.end());
    for (uint32_t x : cuts) {
        glNowIndex = x;
        ResolvePlayListIndex();
        KukanCut();
    }
}

// The table of the stretches that are segments now.
void Remember(const std::vector<IdleRange>& planned) {
    glIdleSuu = 0;
    for (const IdleRange& r : planned) {
        // Only a stretch with marks at both ends is recorded, so glIdleSuu counts the stretches
        // really cut out, not those planned.
        if (!IsMark(r.first) || !IsMark(r.first + r.count) || glIdleSuu >= uint32_t(kMaxKukan)) continue;
        glNowIndex = r.first;
        ResolvePlayListIndex();
        glIdleElNum[glIdleSuu] = glNowElNum;
        glIdleStartInEl[glIdleSuu] = glNowIndexInNowEl;
        glIdleFrSuu[glIdleSuu] = r.count;
        ++glIdleSuu;
    }
}

bool IsIdleSegment(uint32_t k) {
    for (uint32_t i = 0; i < glIdleSuu; ++i) {
        if (glIdleElNum[i] == glKukanElNum[k] && glIdleStartInEl[i] == glKukanStartInEl[k] &&
            glIdleFrSuu[i] == glMarkPLIndex[k + 1] - glMarkPLIndex[k])
            return true;
    }
    return false;
}

std::vector<uint32_t> IdleSegments() {
    std::vector<uint32_t> segments;
    for (uint32_t k = 0; k < glKukanSuu; ++k)
        if (IsIdleSegment(k)) segments.push_back(k);
    return segments;
}

std::string ConfirmText(const std::vector<uint32_t>& segments) {
    double ms = 0;
    for (uint32_t k : segments) {
        const double fps = LoadFps[glKukanElNum[k]];
        // Each segment is timed at its own element's rate, so 300 frames at 30 fps add 10000 ms. A
        // segment without a rate adds no time but is still counted in the text.
        if (fps > 0) ms += double(glMarkPLIndex[k + 1] - glMarkPLIndex[k]) * 1000.0 / fps;
    }
    return "無変化の区間 " + std::to_string(segments.size()) + " か所（合計 " + MsToTimeText(uint32_t(ms)) +
           "）を削除します。よろしいですか？";
}

void Find() {
    PlaybackHalt();
    const std::vector<IdleRange> found = IdlePlayListStretches(glIdleSettings);
    // Planned once without a segment limit, only to learn how many stretches there would be to
    // cut. The message at the end compares this with the number recorded.
    const size_t fitting = IdlePlanCuts(found, UINT32_MAX).size();
    const std::vector<IdleRange> planned = IdlePlanCuts(found, uint32_t(kMaxKukan) - glKukanSuu);
    CutAll(planned);
    Remember(planned);
    if (fitting == 0) {
        InvalidateWindow(MainWnd);
        Inform("無変化の区間は見つかりませんでした。");
        return;
    }
    if (glIdleSuu > 0) {
        GoToPlayListIndex(glMarkPLIndex[IdleSegments().front()]);
        ShowNowIndex();
    }
    if (glIdleSuu < fitting)
        Inform("無変化の区間が " + std::to_string(fitting) + " か所ありましたが、区間は " + std::to_string(kMaxKukan) +
               " までなので、長いほうから " + std::to_string(glIdleSuu) + " か所を区切りました。");
}

} // namespace

// Each command is one step of undo, however many cuts or deletions it makes.
void IdleFindCommand() {
    if (glFastState != 0 || NothingLoaded()) return;
    PlayListChange change;
    WaitCursorSet();
    Find();
    WaitCursorEnd();
}

void IdleDeleteCommand() {
    if (glFastState != 0 || NothingLoaded()) return;
    PlayListChange change;
    WaitCursorSet();
    std::vector<uint32_t> segments = IdleSegments();
    // An earlier search is reused while any of its segments still matches; otherwise the search
    // runs now.
    if (segments.empty()) {
        Find();
        segments = IdleSegments();
    }
    if (!segments.empty() &&
        MessageBox(MainWnd, ConfirmText(segments), kCaption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES) {
        // Last to first, so that a deletion doesn't renumber the segments still to go. With 2 and
        // 5, deleting 2 first would turn 5 into 4.
        for (auto k = segments.rbegin(); k != segments.rend(); ++k) {
            GoToPlayListIndex(glMarkPLIndex[*k]);
            KukanDelete();
        }
        glIdleSuu = 0;
    }
    WaitCursorEnd();
}
