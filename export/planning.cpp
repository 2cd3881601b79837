// Edit planning: every segment that does not start on a key frame gets its
// head re-encoded into a piece that plays in its place.
#include <algorithm>

#include "app/shell.h"
#include "display/display.h"
#include "export/export.h"
#include "media/media.h"
#include "platform/window.h"
#include "project/editing.h"

int32_t glPieceMotoEl[kElementSlots];
uint32_t glPieceMotoFr[kElementSlots];

uint32_t KukanLength(uint32_t k) { return glMarkPLIndex[k + 1] - glMarkPLIndex[k]; }

namespace {

// A segment of an element in another video format is re-encoded whole into
// the head element's format (the user agreed before the save).  Pieces are
// made in that format already.
bool Unlike(uint32_t el) { return glPieceMotoEl[el] < 0 && VideoFormatUnlike(el); }

// Frames from segment k's start that must be re-encoded: 0 when it starts on
// a key frame, up to its next key frame, or the whole segment when no key
// frame follows inside it.  A codec whose delta frames depend on the picture
// alone needs only the first frame: the rest follows the piece unchanged.
uint32_t HeadLength(uint32_t k) {
    const uint32_t el = glKukanElNum[k];
    const uint32_t start = glKukanStartInEl[k];
    if (Unlike(el)) return KukanLength(k);
    if (start == 0) return 0;
    const int32_t key = AVIStreamFindSample(LoadpAviVideo[el], int32_t(start), FIND_NEXT_KEY);
    if (key >= 0 && uint32_t(key) == start) return 0;
    const uint32_t length = KukanLength(k);
    const uint32_t toKey = key < 0 || uint32_t(key) - start >= length ? length : uint32_t(key) - start;
    const uint32_t head = AviStreamOneFrameHead(LoadpAviVideo[el]) ? 1 : toKey;
    // The split after the head needs one more segment; at the limit the
    // whole segment is re-encoded instead.
    return head < length && glKukanSuu >= uint32_t(kMaxKukan) ? length : head;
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

// What segment k needs besides copied chunks: frames re-encoded at its
// start (up to its first key frame) and at its end, and whether its first
// copied frame is a key frame whose chunk lies before it.  B-frames stored
// after the reference they precede cannot end a copy: the frames from the
// last place where the chunks show exactly the frames before it are
// re-encoded.  The key frame's own chunk goes into a piece of its own, so
// that the B-frames of the GOP before, stored between it and the frame
// after it, are not copied.
struct SegmentPlan {
    uint32_t head = 0;
    bool keyPiece = false;
    uint32_t tail = 0;
};

SegmentPlan PlanSegment(uint32_t k) {
    SegmentPlan plan;
    plan.head = HeadLength(k);
    const uint32_t length = KukanLength(k);
    if (plan.head >= length) return plan;
    AviStream* video = LoadpAviVideo[glKukanElNum[k]];
    const uint32_t key = glKukanStartInEl[k] + plan.head;
    const uint32_t end = glKukanStartInEl[k] + length;
    plan.keyPiece = AviStreamKeyChunk(video, int32_t(key)) != int32_t(key);
    uint32_t copyEnd = end;
    while (copyEnd > key + 1 && !AviStreamPicturesEndAt(video, int32_t(copyEnd))) --copyEnd;
    plan.tail = end - copyEnd;
    const uint32_t added = (plan.head > 0) + plan.keyPiece + (plan.tail > 0);
    if (glKukanSuu + added > uint32_t(kMaxKukan)) return SegmentPlan{length, false, 0};
    return plan;
}

// Frames [startFr, startFr + count) of el re-encoded into piece num.
bool ReEncodePiece(uint32_t num, uint32_t el, uint32_t startFr, uint32_t startPl, uint32_t count) {
    glNowIndex = startPl;
    ResolvePlayListIndex();
    LoadNowIndex[el] = glNowIndexInNowEl;
    if (AviCreateByReWritingAs(num, el, startFr, startFr + count - 1, Unlike(el) ? glHozonMotoEl : el)) return true;
    if (!SaveCancelled()) MessageBox(MainWnd, "AviCreateByReWriting 失敗", "AviEditPre", MB_OK | MB_TOPMOST);
    return false;
}

bool CopyKeyPiece(uint32_t num, uint32_t el, uint32_t keyFr, uint32_t keyPl) {
    if (!AviCreateByCopyingKey(num, el, keyFr)) return false;
    return AviToPlayList(num, keyPl, keyPl + 1) != 0;
}

} // namespace

uint32_t KukanHeadLength(uint32_t k) { return HeadLength(k); }

int32_t AviToPlayList(uint32_t num, uint32_t startPlIndex, uint32_t endPlIndex) {
    if (startPlIndex >= endPlIndex) return 1;
    const uint32_t keep = glNowIndex;
    if (!SplitAt(startPlIndex) || !SplitAt(endPlIndex)) {
        SaveFailed("<(_ _)> これ以上、区間を増やせません。", "AviEditPre");
        return 0;
    }
    glNowIndex = startPlIndex;
    ResolvePlayListIndex();
    const uint32_t target = glNowKukanNum;
    const uint32_t motoEl = glKukanElNum[target];
    const uint32_t motoFr = glKukanStartInEl[target];
    if (!AviLoadKukanSwap(ShortFileName(num), target)) {
        SaveFailed(ShortFileName(num) + " を読み込めませんでした。", "AviEditPre");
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
    // Only the lossless writer reads the template, and a save with sound
    // reaches it only when "new.wav" cannot be opened (it takes it then).
    glMoviPos = 0;
    if (!PlayListHasSound() && !AviTemplateStep()) return 0;
    uint32_t num = 0;
    // A piece splits its segment: the rest starts on a key frame or goes on
    // from the piece's picture, and is passed over.
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const SegmentPlan plan = PlanSegment(k);
        if (plan.head == 0 && !plan.keyPiece && plan.tail == 0) continue;
        const uint32_t el = glKukanElNum[k];
        const uint32_t startFr = glKukanStartInEl[k];
        const uint32_t startPl = glMarkPLIndex[k];
        const uint32_t endPl = startPl + KukanLength(k);
        // One segment that ends inside its element and is re-encoded whole:
        // the piece is the output.
        const bool wholeOutput =
            glKukanSuu == 1 && plan.head == KukanLength(k) && uint64_t(startFr) + plan.head < LoadFrSuu[el];
        if (plan.head) {
            if (!ReEncodePiece(num, el, startFr, startPl, plan.head)) return 0;
            if (wholeOutput) return 2;
            if (!AviToPlayList(num++, startPl, startPl + plan.head)) return 0;
        }
        if (plan.keyPiece && !CopyKeyPiece(num++, el, startFr + plan.head, startPl + plan.head)) return 0;
        if (plan.tail) {
            const uint32_t tailPl = endPl - plan.tail;
            if (!ReEncodePiece(num, el, startFr + (tailPl - startPl), tailPl, plan.tail)) return 0;
            if (!AviToPlayList(num++, tailPl, endPl)) return 0;
        }
        // On after the pieces and the copied frames between them.
        glNowIndex = endPl - 1;
        ResolvePlayListIndex();
        k = glNowKukanNum;
    }
    return 1;
}
