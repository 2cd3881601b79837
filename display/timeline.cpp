// The timeline band: dark strips, one coloured region per segment with a
// small picture of its first frame, and the pentagon marker under the band.
#include <atomic>

#include "display/display.h"
#include "media/media.h"
#include "platform/avi.h"
#include "project/editing.h"

// Draws the timeline band and keeps the marker region in step with PosMarkerX and PosMarkerY.
// DrawTimeline draws the marker first, then the strips and the segments over it; without a surface
// it only moves the marker. The segment pictures come from glhKukanBmpDC, which
// MakeSegmentThumbnail fills beforehand, and a segment without such a surface shows its colour
// alone.
RegionId PosMarkerRgn = 0;

namespace {

constexpr Color kStrip = Rgb(30, 0, 0);
constexpr Color kKukanEven = Rgb(0, 100, 255);
constexpr Color kKukanOdd = Rgb(0, 200, 255);
constexpr Color kKukanNow = Rgb(250, 50, 250);
constexpr Color kMarkerErased = Rgb(192, 192, 192);
constexpr Color kMarkerFill = Rgb(244, 244, 244);
constexpr Color kMarkerOutline = Rgb(0, 0, 0);
constexpr int32_t kThumbSide = 44;

std::atomic<bool> TimelineBusy{false};

Color KukanColor(uint32_t kukan) {
    // The current segment's colour goes before the even and odd alternation.
    if (kukan == glNowKukanNum) return kKukanNow;
    return kukan % 2 == 0 ? kKukanEven : kKukanOdd;
}

int32_t TruncHalf(int32_t v) { return static_cast<int32_t>(static_cast<float>(v) / 2.0f); }
int32_t TruncThird(int32_t v) { return static_cast<int32_t>(static_cast<float>(v) / 3.0f); }

// The tip is at (x, y) and the body hangs below it: width 20 and height 30 put the shoulders at x
// ± 10, y + 10 and the base at y + 30.
void CreatePosMarkerRgn() {
    int32_t x = PosMarkerX, y = PosMarkerY;
    int32_t halfW = TruncHalf(PosMarkerWidth), thirdH = TruncThird(PosMarkerHeight);
    Point corners[5] = {
        {x, y},
        {x + halfW, y + thirdH},
        {x + halfW, y + PosMarkerHeight},
        {x - halfW, y + PosMarkerHeight},
        {x - halfW, y + thirdH},
    };
    PosMarkerRgn = CreatePolygonRegion(corners, 5);
}

void DrawStrips(Surface& dc) {
    Rect top{TimelineLeft, TimelineTop, TimelineLeft + TimelineWidth, TimelineTop + 5};
    FillRect(dc, top, kStrip);
    FillRect(dc, Rect{top.left, top.top + 49, top.right, top.bottom + 49}, kStrip);
}

// The thumbnail is squeezed into a 44 x 44 square and cut off where the
// segment's region ends.
void DrawKukan(Surface& dc, uint32_t kukan) {
    RegionId rgn = glhKukanRgn[kukan];
    Rect box = RegionBox(rgn);
    FillRegion(dc, rgn, KukanColor(kukan));
    const FileMapDC& thumb = glhKukanBmpDC[kukan];
    if (!thumb.hdc) return;
    SetClipRegion(dc, rgn);
    dc.halftone = true;
    StretchBlt(dc, box.left + 6, box.top + 3, kThumbSide, kThumbSide, *thumb.hdc, 0, 0, kViewBoxWidth, kViewBoxHeight);
    // Lifts the clip, which would otherwise cut off the next segment and later drawing on this
    // surface.
    SetClipRegion(dc, 0);
}

} // namespace

void MoveRegionTo(RegionId region, int32_t x, int32_t y) {
    Rect box = RegionBox(region);
    OffsetRegion(region, x - box.left, y - box.top);
}

void DrawPosMarker(Surface* dc) {
    if (!PosMarkerRgn) CreatePosMarkerRgn();
    // Must come before the move, since the region itself is the only record of where the marker
    // was drawn last.
    if (dc) FillRegion(*dc, PosMarkerRgn, kMarkerErased);
    // 10 is half the start-up marker width, kept fixed.
    MoveRegionTo(PosMarkerRgn, PosMarkerX - 10, PosMarkerY);
    if (!dc) return;
    FillRegion(*dc, PosMarkerRgn, kMarkerFill);
    int32_t pen = PosMarkerHover == 1 ? 4 : 2;
    FrameRegion(*dc, PosMarkerRgn, kMarkerOutline, pen, pen);
}

void DrawTimeline(Surface* dc) {
    // A call that arrives while another is drawing returns at once and is not made up for later.
    if (TimelineBusy.exchange(true)) return;
    DrawPosMarker(dc);
    if (dc) {
        DrawStrips(*dc);
        for (uint32_t i = 0; i < glKukanSuu; ++i) DrawKukan(*dc, i);
    }
    TimelineBusy = false;
}

void EnsureThumbnailSurface(uint32_t kukan) {
    FileMapDC& thumb = glhKukanBmpDC[kukan];
    if (thumb.hdc) return;
    CreateFileMapDC(thumb, "glhKukanBmpDC ZelkamEdit", kukan, kViewBoxWidth, kViewBoxHeight, 32);
    if (thumb.hdc) thumb.hdc->halftone = true;
}

void MakeSegmentThumbnail(uint32_t el, uint32_t kukan) {
    if (!LoadpAviFile[el]) return;
    EnsureThumbnailSurface(kukan);
    FileMapDC& thumb = glhKukanBmpDC[kukan];
    if (!thumb.hdc) return;
    // Frame 0 of the picture is the segment's start within its element; if it does not decode, the
    // surface keeps what it held.
    LoadLastFrame[el] = AVIStreamGetFrame(LoadpGetFrame[el], static_cast<int32_t>(glKukanStartInEl[kukan]));
    const uint8_t* frame = LoadLastFrame[el];
    if (!frame) return;
    int32_t w = 0, h = 0;
    // PrepareFrame copies this surface to the view unscaled, so the picture must have the shown
    // size.
    ShownFrameSize(el, w, h);
    // The pixels follow the 40-byte header of the packed frame.
    StretchDib(*thumb.hdc, 0, 0, w, h, 0, 0, LoadWidth[el], LoadHeight[el], frame, frame + 40);
}
