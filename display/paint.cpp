// The frame view: everything is drawn into the back buffer, which is then
// copied to the window one pixel below its top edge.
#include <atomic>
#include <cstring>
#include <vector>

#include "app/shell.h"
#include "display/display.h"
#include "media/media.h"
#include "platform/avi.h"

FileMapDC glMainWndMemDC;
uint32_t LastShownIndex[kElementSlots];
uint8_t FrameHeader[40];
std::mutex glFrameLock;

namespace {

constexpr Color kBackground = Rgb(0, 222, 222);
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kBlack = Rgb(0, 0, 0);

std::atomic<bool> MotoDrawBusy{false};

// Which frame each source-frame surface holds, plus one (0: none yet), so
// that repainting the frame on show does not copy a whole picture again.
uint32_t MotoDCFramePlusOne[kElementSlots];

// The view's picture at its shown size, scaled from the decoded frame as the
// fast preview and the thumbnails scale theirs.  Every playback tick may
// repaint, so a frame that has not changed is copied from here instead of
// scaled again.
struct ScaledFrame {
    std::vector<uint32_t> pixels;
    Surface surface;
    uint32_t el = 0;
    uint32_t framePlusOne = 0; // 0: none
};
ScaledFrame gScaled;

void DrawScaledFrame(Surface& mem, uint32_t el, int32_t w, int32_t h, const uint8_t* frame) {
    Surface& cached = gScaled.surface;
    if (cached.width != w || cached.height != h) {
        gScaled.pixels.assign(size_t(w) * size_t(h), 0);
        cached = Surface{w, h, gScaled.pixels.data()};
        cached.halftone = true;
        gScaled.framePlusOne = 0;
    }
    if (gScaled.el != el || gScaled.framePlusOne != LoadNowIndex[el] + 1) {
        StretchDib(cached, 0, 0, w, h, 0, 0, LoadWidth[el], LoadHeight[el], frame, frame + sizeof FrameHeader);
        gScaled.el = el;
        gScaled.framePlusOne = LoadNowIndex[el] + 1;
    }
    BitBlt(mem, 0, 0, w, h, cached, 0, 0);
}

// The decoded frame `index`, or the nearest earlier one that decodes,
// lowering `index` with it; nullptr when none does.
const uint8_t* FrameOrEarlier(AviGetFrame* getter, uint32_t& index) {
    const uint8_t* frame = AVIStreamGetFrame(getter, static_cast<int32_t>(index));
    while (!frame) {
        if (index > 0) --index;
        if (index == 0) return nullptr;
        frame = AVIStreamGetFrame(getter, static_cast<int32_t>(index));
    }
    return frame;
}

void DrawPrompt(Surface& mem) {
    mem.font = glPromptFont;
    mem.textBackground = kWhite;
    Rect box{TimelineLeft, TimelineTop + 10, TimelineWidth, TimelineTop + 54};
    DrawTextCentredWrapped(mem, box, "（‘ v‘）/ ZelkamRecで撮影した動画ファイルをドロップしてください");
}

void DrawWaitNotice(Surface& mem) {
    BlackenRect(mem, Rect{0, 0, kViewBoxWidth, kViewBoxHeight});
    mem.font = glPromptFont;
    mem.textColor = kBlack;
    mem.textBackground = kWhite;
    TextOut(mem, 50, 120, "（‘ v‘）/少々お待ちください");
}

bool WaitWhileDragging() { return NoDrawWhileDrag && glPosDragging; }

// Asks the decoder for a key frame on the way to the target first.  A key
// frame beyond the target is not asked for: the real request would then go
// backwards and decode a whole key-frame interval again.
void RequestKeyFrameOnTheWay(uint32_t el, int32_t key) {
    if (static_cast<uint32_t>(key) > LoadNowIndex[el]) return;
    LoadLastFrame[el] = AVIStreamGetFrame(LoadpGetFrame[el], key);
}

void RequestForward(uint32_t el) {
    int32_t key = AVIStreamFindSample(LoadpAviVideo[el], static_cast<int32_t>(LastShownIndex[el] + 2), FIND_NEXT_KEY);
    if (static_cast<uint32_t>(key) > LoadFrSuu[el] - 1) key = static_cast<int32_t>(LoadFrSuu[el] - 1);
    RequestKeyFrameOnTheWay(el, key);
}

void RequestBackward(uint32_t el) {
    int32_t key = AVIStreamFindSample(LoadpAviVideo[el], static_cast<int32_t>(LastShownIndex[el]) - 1, FIND_PREV_KEY);
    if (key == -1) key = 0;
    RequestKeyFrameOnTheWay(el, key);
}

// What to show when not playing.  False when the view is finished without
// decoding (thumbnail or wait notice).
bool PrepareFrame(Surface& mem, uint32_t el, int32_t w, int32_t h) {
    uint32_t now = LoadNowIndex[el];
    if (now == glKukanStartInEl[glNowKukanNum]) {
        const FileMapDC& thumb = glhKukanBmpDC[glNowKukanNum];
        if (thumb.hdc) BitBlt(mem, 0, 0, w, h, *thumb.hdc, 0, 0);
        return false;
    }
    if (now != LastShownIndex[el] && WaitWhileDragging()) {
        DrawWaitNotice(mem);
        return false;
    }
    if (now > LastShownIndex[el]) RequestForward(el);
    if (now < LastShownIndex[el]) RequestBackward(el);
    return true;
}

void DrawCurrentFrame(Surface& mem) {
    uint32_t el = glNowElNum;
    int32_t w = 0, h = 0;
    ShownFrameSize(el, w, h);
    if (!glPlaying && !PrepareFrame(mem, el, w, h)) return;
    const uint8_t* frame = DrawFrameToMotoDC(el, LoadpGetFrame[el], LoadNowIndex[el]);
    mem.halftone = true;
    if (frame && w > 0 && h > 0) DrawScaledFrame(mem, el, w, h, frame);
    // Nothing decodes: the element's last picture stays on view.
    if (!frame && gScaled.el == el && gScaled.framePlusOne != 0) BitBlt(mem, 0, 0, w, h, gScaled.surface, 0, 0);
    LastShownIndex[el] = LoadNowIndex[el];
}

} // namespace

void ShownFrameSize(uint32_t el, int32_t& width, int32_t& height) {
    width = static_cast<int32_t>(LoadScale[el] * static_cast<float>(LoadWidth[el]));
    height = static_cast<int32_t>(LoadScale[el] * static_cast<float>(LoadHeight[el]));
}

void PaintMainView(Surface& windowDC) {
    if (!glMainWndMemDC.hdc) return;
    std::lock_guard lock(glFrameLock);
    Surface& mem = *glMainWndMemDC.hdc;
    FillRect(mem, Rect{0, 0, mem.width, mem.height}, kBackground);
    FillRect(mem, Rect{TimelineLeft, TimelineTop + 5, TimelineLeft + TimelineWidth, TimelineTop + 49}, kWhite);
    if (LoadedCount == 0) {
        DrawPrompt(mem);
    } else {
        DrawCurrentFrame(mem);
    }
    // The buffer was filled afresh: the marker's erasing at its previous
    // place would leave a grey copy of it there, so it is moved first.
    DrawPosMarker(nullptr);
    DrawTimeline(&mem);
    BitBlt(windowDC, 0, 1, mem.width, mem.height, mem, 0, 0);
}

const uint8_t* DrawFrameToMotoDC(uint32_t el, AviGetFrame* getter, uint32_t& index) {
    if (MotoDrawBusy.exchange(true)) return nullptr;
    const uint8_t* frame = FrameOrEarlier(getter, index);
    if (!frame) {
        MotoDrawBusy = false;
        return nullptr;
    }
    std::memcpy(FrameHeader, frame, sizeof FrameHeader);
    if (glPlaying) {
        MotoDCFramePlusOne[el] = 0;
    } else if (glMotoDC[el].hdc && MotoDCFramePlusOne[el] != index + 1) {
        int32_t W = LoadWidth[el], H = LoadHeight[el];
        StretchDib(*glMotoDC[el].hdc, 0, 0, W, H, 0, 0, W, H, FrameHeader, frame + sizeof FrameHeader);
        MotoDCFramePlusOne[el] = index + 1;
    }
    MotoDrawBusy = false;
    return frame;
}

void ForgetMotoDCFrame(uint32_t el) {
    MotoDCFramePlusOne[el] = 0;
    if (gScaled.el == el) gScaled.framePlusOne = 0;
}
