// Edit planning: every segment that does not start on a key frame gets its
// head re-encoded into a piece that plays in its place.
#include <algorithm>

#include "app/app.h"
#include "display/display.h"
#include "export/export.h"
#include "media/media.h"
#include "platform/window.h"
#include "project/editing.h"

int32_t glPieceMotoEl[kElementSlots];
uint32_t glPieceMotoFr[kElementSlots];

uint32_t KukanLength(uint32_t k) { return glMarkPLIndex[k + 1] - glMarkPLIndex[k]; }

namespace {

// Frames from segment k's start that must be re-encoded: 0 when it starts on
// a key frame, up to its next key frame, or the whole segment when no key
// frame follows inside it.
uint32_t HeadLength(uint32_t k) {
    const uint32_t el = glKukanElNum[k];
    const uint32_t start = glKukanStartInEl[k];
    if (start == 0) return 0;
    const int32_t key = AVIStreamFindSample(LoadpAviVideo[el], int32_t(start), FIND_NEXT_KEY);
    const uint32_t length = KukanLength(k);
    if (key < 0 || uint32_t(key) - start >= length) return length;
    if (uint32_t(key) == start) return 0;
    // The split at the key frame needs one more segment; at the limit the
    // whole segment is re-encoded instead.
    return glKukanSuu >= uint32_t(kMaxKukan) ? length : uint32_t(key) - start;
}

// Makes play-list index `index` the first frame of a segment.  Unlike a cut
// by the user, a one-frame segment is allowed: a piece may be one frame long.
bool SplitAt(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
    const uint32_t c = glNowKukanNum;
    if (index >= glPlayListFrSuu || glMarkPLIndex[c] == index) return true;
    if (glKukanSuu >= uint32_t(kMaxKukan)) return false;
    const uint32_t q = c + 1;
    for (uint32_t j = glMarkSuu; j >= q + 1; --j) glMarkPLIndex[j] = glMarkPLIndex[j - 1];
    glMarkPLIndex[q] = index;
    KukanRecordsMove(q + 1, q, glMarkSuu - q);
    glKukanElNum[q] = glKukanElNum[c];
    glKukanStartInEl[q] = glKukanStartInEl[c] + (index - glMarkPLIndex[c]);
    glMarkSuu += 1;
    glKukanSuu += 1;
    KukanRgnRebuild();
    MakeSegmentThumbnail(glKukanElNum[q], q);
    return true;
}

} // namespace

uint32_t KukanHeadLength(uint32_t k) { return HeadLength(k); }

int32_t AviToPlayList(uint32_t num, uint32_t startPlIndex, uint32_t endPlIndex) {
    if (startPlIndex >= endPlIndex) return 1;
    const uint32_t keep = glNowIndex;
    if (!SplitAt(startPlIndex) || !SplitAt(endPlIndex)) {
        SaveFailed("<(_ _)> これ以上、区間を増やせません。", "AviEditPre", "");
        return 0;
    }
    glNowIndex = startPlIndex;
    ResolvePlayListIndex();
    const uint32_t target = glNowKukanNum;
    const uint32_t motoEl = glKukanElNum[target];
    const uint32_t motoFr = glKukanStartInEl[target];
    if (!AviLoadKukanSwap(ShortFileName(num), target)) {
        SaveFailed(ShortFileName(num) + " を読み込めませんでした。", "AviEditPre", "");
        return 0;
    }
    glPieceMotoEl[glKukanElNum[target]] = int32_t(motoEl);
    glPieceMotoFr[glKukanElNum[target]] = motoFr;
    glNowIndex = keep;
    InvalidateWindow(MainWnd);
    return 1;
}

int32_t AviEditPre() {
    std::fill(std::begin(glPieceMotoEl), std::end(glPieceMotoEl), -1);
    if (!AviTemplateStep()) return 0;
    uint32_t num = 0;
    // Pieces add segments; each starts on a key frame and is passed over.
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t head = HeadLength(k);
        if (head == 0) continue;
        const uint32_t el = glKukanElNum[k];
        const uint32_t startFr = glKukanStartInEl[k];
        const uint32_t startPl = glMarkPLIndex[k];
        // One segment that ends inside its element and is re-encoded whole:
        // the piece is the output.
        const bool wholeOutput =
            glKukanSuu == 1 && head == KukanLength(k) && uint64_t(startFr) + head < LoadFrSuu[el];
        glNowIndex = startPl;
        ResolvePlayListIndex();
        LoadNowIndex[el] = glNowIndexInNowEl;
        if (!AviCreateByReWriting(num, el, startFr, startFr + head - 1)) {
            MessageBox(MainWnd, "AviCreateByReWriting 失敗", "AviEditPre", MB_OK | MB_TOPMOST);
            return 0;
        }
        if (wholeOutput) return 2;
        if (!AviToPlayList(num, startPl, startPl + head)) return 0;
        num += 1;
    }
    return 1;
}
