// Pixels of the painted main window: background, band, prompt, frame view,
// segment colours, thumbnails and the marker pentagon.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell.h"
#include "display/display.h"
#include "media/media.h"
#include "media/media_fixture.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace fs = std::filesystem;

namespace {

// Pixels are compared with these for exact equality, so a sample point has to lie in a flat area,
// away from blended edges.
constexpr Color kCyan = Rgb(0, 222, 222);
constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kStrip = Rgb(30, 0, 0);
constexpr Color kEven = Rgb(0, 100, 255);
constexpr Color kOdd = Rgb(0, 200, 255);
constexpr Color kPink = Rgb(250, 50, 250);
constexpr Color kMarkerFill = Rgb(244, 244, 244);
constexpr Color kMarkerErased = Rgb(192, 192, 192);
constexpr Color kBlack = Rgb(0, 0, 0);

// Tests change the program's global state, call Paint and then read pixels. There are two surfaces
// to read: At looks at the memory buffer, while PixelAt on WindowCanvas(MainWnd) looks at the
// window, where Paint puts the same picture one row lower.
class PaintTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (glNarrowMode) SwitchWndMode(); // the frame view is seen in the wide layout
        // Fixed sample points such as (395, 270) count on lying above the timeline.
        ASSERT_EQ(TimelineTop, 300);
    }
    Surface& Buffer() { return *glMainWndMemDC.hdc; }
    Color At(int32_t x, int32_t y) { return PixelAt(Buffer(), x, y); }
    void Paint() { PaintMainView(WindowCanvas(MainWnd)); }
    void MoveTo(uint32_t index) {
        GoToPlayListIndex(index);
    }
    // Middle of segment k's colour strip above its thumbnail.
    Color KukanColourAt(uint32_t k) {
        // Only the horizontal middle comes from the region; the height is measured from
        // TimelineTop.
        Rect box = RegionBox(glhKukanRgn[k]);
        return At(box.left + (box.right - box.left) / 2, TimelineTop + 6);
    }
    // One second at 30 frames per second gives indices 0 to 29. The size shrinks evenly by 4.8 to
    // 400 x 225, the picture size the tests look for.
    static std::string HdClip() {
        return MakeAvi("hd.avi", "-f lavfi -i testsrc=size=1920x1080:rate=30 -t 1 -c:v mjpeg");
    }
};

TEST_F(PaintTest, AnEmptyProjectShowsBackgroundBandPromptAndMarker) {
    Paint();
    EXPECT_EQ(At(450, 100), kCyan);
    EXPECT_EQ(At(200, 150), kCyan);
    EXPECT_EQ(At(TimelineLeft + TimelineWidth - 3, TimelineTop + 47), kWhite);
    EXPECT_EQ(At(TimelineLeft + TimelineWidth, TimelineTop + 20), kCyan);
    EXPECT_EQ(At(20, TimelineTop + 2), kStrip);
    EXPECT_EQ(At(20, TimelineTop + 51), kStrip);
    EXPECT_EQ(At(TimelineLeft - 1, TimelineTop + 2), kCyan);
    // Counts the non-white pixels in the 39 rows between the two dark strips. A minimum count
    // shows that text is there without tying the test to the shapes of a font.
    int dark = 0;
    for (int32_t y = TimelineTop + 10; y < TimelineTop + 49; ++y) {
        for (int32_t x = TimelineLeft; x < TimelineWidth; ++x) dark += At(x, y) != kWhite;
    }
    EXPECT_GT(dark, 200) << "the prompt is drawn in the band";
    EXPECT_EQ(At(TimelineLeft, PosMarkerY + 15), kMarkerFill);
}

TEST_F(PaintTest, TheWindowShowsTheBufferOnePixelLower) {
    Paint();
    Surface& canvas = WindowCanvas(MainWnd);
    // One point each in the strip, the background and the marker.
    for (Point p : {Point{20, TimelineTop + 2}, Point{450, 100}, Point{TimelineLeft, PosMarkerY + 15}}) {
        EXPECT_EQ(PixelAt(canvas, p.x, p.y + 1), At(p.x, p.y)) << p.x << "," << p.y;
    }
    // The comparison above would also hold for two blank surfaces; these two lines show that the
    // strip really is on the window and ends within a few rows.
    EXPECT_EQ(PixelAt(canvas, 20, TimelineTop + 2 + 1), kStrip);
    EXPECT_NE(PixelAt(canvas, 20, TimelineTop + 2 + 5), kStrip);
}

TEST_F(PaintTest, TheMarkerIsAPentagonWithItsTipAtThePosition) {
    PosMarkerX = 200;
    Paint();
    int32_t x = 200, y = PosMarkerY;
    Rect box = RegionBox(PosMarkerRgn);
    EXPECT_EQ(box.left, x - 10);
    EXPECT_EQ(box.top, y);
    // The right edge is exclusive: with the tip at 200 the box spans columns 190 to 209. That is
    // why x - 10 and x + 9 are outline below, while x - 11 and x + 10 are background.
    EXPECT_EQ(box.right, x + 10);
    EXPECT_GE(box.bottom, y + 29);
    EXPECT_EQ(At(x, y), kBlack) << "the tip";
    EXPECT_EQ(At(x, y + 15), kMarkerFill);
    EXPECT_EQ(At(x - 7, y + 25), kMarkerFill);
    EXPECT_EQ(At(x + 7, y + 12), kMarkerFill);
    EXPECT_EQ(At(x - 10, y + 20), kBlack);
    EXPECT_EQ(At(x - 9, y + 20), kBlack);
    EXPECT_EQ(At(x - 8, y + 20), kMarkerFill);
    EXPECT_EQ(At(x + 9, y + 20), kBlack);
    EXPECT_EQ(At(x - 11, y + 20), kCyan);
    EXPECT_EQ(At(x + 10, y + 20), kCyan);
    // The sloped top edges: near the tip the pentagon is narrow.
    EXPECT_EQ(At(x - 8, y + 2), kCyan);
    EXPECT_EQ(At(x + 8, y + 2), kCyan);
    EXPECT_EQ(At(x, box.bottom - 1), kBlack);
    EXPECT_EQ(At(x, box.bottom - 2), kBlack);
    EXPECT_EQ(At(x, box.bottom - 3), kMarkerFill) << "2-pixel outline";
    EXPECT_EQ(At(x, box.bottom), kCyan);
    // Hovering thickens the outline inwards and the box stays the same: columns x - 10 to x - 7
    // are now black and the fill starts at x - 6, where it started at x - 8 before.
    PosMarkerHover = 1;
    Paint();
    EXPECT_EQ(At(x, box.bottom - 4), kBlack) << "4-pixel outline while hovered";
    EXPECT_EQ(At(x - 7, y + 20), kBlack);
    EXPECT_EQ(At(x - 6, y + 20), kMarkerFill);
    PosMarkerHover = 0;
}

TEST_F(PaintTest, AMovedMarkerLeavesAGreyPentagonOnTheWindow) {
    PosMarkerX = 200;
    Paint();
    Surface& canvas = WindowCanvas(MainWnd);
    PosMarkerX = 400;
    // Draws straight onto the window, so the one-row shift of Paint does not apply and the marker
    // is sampled at + 15. After the full Paint below, the same spot is at + 15 + 1.
    DrawTimeline(&canvas);
    EXPECT_EQ(PixelAt(canvas, 200, PosMarkerY + 15), kMarkerErased);
    EXPECT_EQ(PixelAt(canvas, 400, PosMarkerY + 15), kMarkerFill);
    Paint();
    EXPECT_EQ(PixelAt(canvas, 200, PosMarkerY + 15 + 1), kCyan);
}

TEST_F(PaintTest, AFullHdFrameIsShownAt400x225) {
    Drop({HdClip()});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    MoveTo(5);
    Paint();
    EXPECT_EQ(LastShownIndex[0], 5u);
    EXPECT_EQ(LoadNowIndex[0], 5u);
    // Samples every seventh pixel in both directions; a single background pixel would mean that
    // the picture does not cover its area.
    int cyan = 0;
    for (int32_t y = 0; y < 225; y += 7) {
        for (int32_t x = 0; x < 400; x += 7) cyan += At(x, y) == kCyan;
    }
    EXPECT_EQ(cyan, 0);
    for (int32_t x = 0; x < 400; x += 5) EXPECT_EQ(At(x, 226), kCyan) << x;
    for (int32_t y = 0; y < 277; y += 5) EXPECT_EQ(At(401, y), kCyan) << y;
}

// The frame view shows what ffmpeg decodes for that frame.
TEST_F(PaintTest, TheSourceSurfaceHoldsTheDecodedFrame) {
    std::string path = HdClip();
    std::string raw = work + "/frame5.raw";
    // The filter counts frames from 0, so n = 5 is the frame MoveTo(5) goes to. The backslash that
    // reaches ffmpeg keeps the comma from ending the filter.
    std::string command = "ffmpeg -nostdin -v error -i '" + path +
                          "' -vf 'select=eq(n\\,5)' -frames:v 1 -f rawvideo -pix_fmt bgra '" + raw + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One packed frame of four bytes per pixel; the offsets below depend on there being no row
    // padding.
    ASSERT_EQ(bytes.size(), 1920u * 1080u * 4u);
    Drop({path});
    MoveTo(5);
    Paint();
    ASSERT_NE(glMotoDC[0].hdc, nullptr);
    const Surface& moto = *glMotoDC[0].hdc;
    double diff = 0;
    int samples = 0;
    for (int32_t y = 3; y < 1080; y += 97) {
        for (int32_t x = 5; x < 1920; x += 89) {
            Color c = PixelAt(moto, x, y);
            // Bytes run blue, green, red, alpha. The first sample, x = 5 and y = 3, is at (3 *
            // 1920 + 5) * 4 = 23060.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + (size_t(y) * 1920 + x) * 4;
            diff += std::abs(int(ColorBlue(c)) - p[0]) + std::abs(int(ColorGreen(c)) - p[1]) +
                    std::abs(int(ColorRed(c)) - p[2]);
            ++samples;
        }
    }
    // 12 rows of 22 points give 264 samples and 792 channel values. The limit is on their mean
    // difference, which leaves room for small differences in colour conversion.
    EXPECT_LT(diff / (samples * 3), 6.0);
}

TEST_F(PaintTest, TheFirstFrameOfASegmentComesFromItsThumbnail) {
    Drop({HdClip()});
    ASSERT_EQ(glKukanSuu, 1u);
    ASSERT_EQ(LoadNowIndex[0], 0u);
    // Cleared so that a frame request made by Paint would show up as a non-null pointer.
    LoadLastFrame[0] = nullptr;
    Paint();
    EXPECT_EQ(LoadLastFrame[0], nullptr) << "no frame was requested";
    EXPECT_EQ(LastShownIndex[0], 0u);
    const Surface& thumb = *glhKukanBmpDC[0].hdc;
    for (int32_t y = 0; y < 225; y += 11) {
        // The thumbnail surface is compared point for point with no scaling, so it has to hold the
        // picture at the full 400 x 225.
        for (int32_t x = 0; x < 400; x += 13) ASSERT_EQ(At(x, y), PixelAt(thumb, x, y)) << x << "," << y;
    }
    EXPECT_EQ(At(100, 240), kCyan);
}

TEST_F(PaintTest, SegmentsAlternateBlueAndLightBlueAndTheCurrentOneIsPink) {
    std::string clip = SmallClip();
    Drop({clip, clip, clip});
    ASSERT_EQ(glKukanSuu, 3u);
    // The segment dropped last is the current one, so two steps back are needed to reach segment
    // 0.
    ASSERT_EQ(glNowKukanNum, 2u);
    Paint();
    EXPECT_EQ(KukanColourAt(0), kEven);
    EXPECT_EQ(KukanColourAt(1), kOdd);
    EXPECT_EQ(KukanColourAt(2), kPink);
    KukanSelectStep(kSelectPrev);
    KukanSelectStep(kSelectPrev);
    ASSERT_EQ(glNowKukanNum, 0u);
    Paint();
    EXPECT_EQ(KukanColourAt(0), kPink);
    EXPECT_EQ(KukanColourAt(1), kOdd);
    // Pink only covers the colour given by the index: segment 2 is even and turns blue once it is
    // no longer current.
    EXPECT_EQ(KukanColourAt(2), kEven);
    // The thumbnail sits 6 pixels into the segment, 3 below its top.
    Rect box = RegionBox(glhKukanRgn[1]);
    EXPECT_EQ(At(box.left + 3, TimelineTop + 30), kOdd);
    // The area is 44 x 41 pixels, and more than 880 of them, about half, must differ from the
    // segment's colour. Picture pixels that happen to match it therefore do no harm.
    int picture = 0;
    for (int32_t y = box.top + 3; y < box.top + 44; ++y) {
        for (int32_t x = box.left + 6; x < box.left + 50; ++x) picture += At(x, y) != kOdd;
    }
    EXPECT_GT(picture, 44 * 40 / 2);
}

TEST_F(PaintTest, DraggingWithNoDrawShowsTheWaitNoticeInsteadOfDecoding) {
    Drop({HdClip()});
    MoveTo(3);
    Paint();
    // Taken from frame 3 but compared with frame 20 at the end, so the point must be one where
    // both frames look the same.
    Color shown = At(5, 5);
    NoDrawWhileDrag = 1;
    glPosDragging = 1;
    MoveTo(20);
    // Cleared after the move, so that only a request made by the next Paint counts.
    LoadLastFrame[0] = nullptr;
    Paint();
    // The position is already 20, but the last shown index stays at the frame that was really
    // drawn.
    EXPECT_EQ(LastShownIndex[0], 3u);
    EXPECT_EQ(LoadLastFrame[0], nullptr);
    EXPECT_EQ(At(5, 5), kBlack);
    // The notice reaches further down than the 225 rows of the picture, but not beyond column 400,
    // as the next line shows.
    EXPECT_EQ(At(395, 270), kBlack);
    EXPECT_EQ(At(405, 100), kCyan);
    int white = 0;
    for (int32_t y = 120; y < 150; ++y) {
        for (int32_t x = 50; x < 350; ++x) white += At(x, y) == kWhite;
    }
    EXPECT_GT(white, 100) << "black on white text at (50, 120)";
    // NoDrawWhileDrag stays set: the end of the drag alone is enough to bring decoding back.
    glPosDragging = 0;
    Paint();
    EXPECT_EQ(LastShownIndex[0], 20u);
    EXPECT_EQ(At(5, 5), shown) << "the picture is back";
}

// A frame whose chunk does not decode is replaced by the frame before it.
TEST_F(PaintTest, AFrameThatDoesNotDecodeFallsBackToTheOneBefore) {
    // Works on a copy, because the bytes are overwritten in place and SmallClip's own file must
    // stay whole.
    std::string path = work + "/broken10.avi";
    fs::copy_file(SmallClip(), path);
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Chunk 10 of the movie list; the header names "00dc" too (its super index).
    size_t at = bytes.find("movi");
    // Eleven searches, n = 0 to 10, starting from the "movi" mark, end on the chunk with index 10.
    for (int n = 0; n <= 10; ++n) at = bytes.find("00dc", at + 1);
    ASSERT_NE(at, std::string::npos);
    uint32_t size = 0;
    // The size follows the four-character id, lowest byte first: 34 12 00 00 reads as 0x1234.
    for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(bytes[at + 4 + i])) << (8 * i);
    // Skips the id and the size, so only the payload is zeroed and all chunks keep their places.
    // The seek is also required between reading and writing on one fstream.
    f.seekp(static_cast<std::streamoff>(at + 8));
    f.write(std::string(size, '\0').data(), size);
    f.close();
    Drop({path});
    ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
    uint32_t index = 10;
    // The index is passed by reference and comes back as the frame really drawn, here 9 for the
    // requested 10. The lines below check the same fallback through Paint.
    DrawFrameToMotoDC(0, LoadpGetFrame[0], index);
    EXPECT_EQ(index, 9u);
    MoveTo(10);
    Paint();
    EXPECT_EQ(LoadNowIndex[0], 9u);
    EXPECT_EQ(LastShownIndex[0], 9u);
}

TEST_F(PaintTest, MoveRegionToPutsTheBoxCornerOnThePoint) {
    // A 20 x 10 box away from the origin: a move that took the point as an offset would put the
    // left edge at 105 instead of 100.
    RegionId r = CreateRectRegion(Rect{5, 7, 25, 17});
    MoveRegionTo(r, 100, 200);
    Rect box = RegionBox(r);
    EXPECT_EQ(box.left, 100);
    EXPECT_EQ(box.top, 200);
    EXPECT_EQ(box.right, 120);
    EXPECT_EQ(box.bottom, 210);
    DeleteRegion(r);
}

} // namespace
