/*
 * Draws on small in-memory surfaces and checks single pixels, hit tests and bounding boxes to pin
 * down which pixels a region or rectangle covers. The rule under test is half-open: left and top
 * edges belong to the shape, right and bottom edges do not. Polygon tests share one five-point
 * shape, and a region made from it is passed by id to the calls that fill, frame, move and delete
 * it. The later tests apply the same rule to plain rectangles, to surface edges and to a clip
 * region that stays on its surface until replaced.
 */
#include "headless_fixture.h"

namespace {

constexpr Color GREY = Rgb(192, 192, 192);
constexpr Color FILL = Rgb(244, 244, 244);
constexpr Color BLACK = Rgb(0, 0, 0);

// The position marker: a point up at the band, a 20 x 20 body below.
RegionId Marker(int32_t x) {
    // For x = 100 the tip is (100,354), the shoulders are (110,364) and (90,364), and the base
    // lies at y = 384. The expected pixels below are derived from these corners.
    Point p[] = {{x, 354}, {x + 10, 364}, {x + 10, 384}, {x - 10, 384}, {x - 10, 364}};
    return CreatePolygonRegion(p, 5);
}

struct PixelCase {
    int32_t x;
    int32_t y;
    Color want;
};

void ExpectPixels(const Surface& s, std::initializer_list<PixelCase> cases) {
    for (const PixelCase& c : cases) EXPECT_EQ(PixelAt(s, c.x, c.y), c.want) << c.x << "," << c.y;
}

using Regions = Headless;

TEST_F(Regions, PentagonFillsTopLeftInclusivePixels) {
    OwnedSurface o(200, 400, GREY);
    RegionId marker = Marker(100);
    FillRegion(o.s, marker, FILL);
    // Row y of the slope covers x from 100 - (y - 354) up to, but not including, 100 + (y - 354).
    // Row 355 gives 99 and 100, row 362 gives 92 to 107, and from row 364 on the width stays at 90
    // to 109.
    ExpectPixels(o.s, {
                          {100, 354, GREY}, // the tip row has no width
                          {99, 355, FILL},  {100, 355, FILL}, {98, 355, GREY}, {101, 355, GREY},
                          {92, 362, FILL},  {91, 362, GREY},  {107, 362, FILL}, {108, 362, GREY},
                          {90, 364, FILL},  {109, 364, FILL}, {89, 364, GREY},  {110, 364, GREY},
                          {90, 383, FILL},  {109, 383, FILL}, {100, 384, GREY},
                      });
    // The box bounds the filled rows, not the corner points: its top is 355 because tip row 354
    // holds no pixel.
    Rect box = RegionBox(marker);
    EXPECT_EQ(box.left, 90);
    EXPECT_EQ(box.top, 355);
    EXPECT_EQ(box.right, 110);
    EXPECT_EQ(box.bottom, 384);
}

TEST_F(Regions, FrameIsDrawnInsideWithTheBrushSize) {
    struct Case {
        int32_t thickness;
    } cases[] = {{2}, {4}};
    for (const Case& c : cases) {
        OwnedSurface o(200, 400, GREY);
        RegionId marker = Marker(100);
        FillRegion(o.s, marker, FILL);
        FrameRegion(o.s, marker, BLACK, c.thickness, c.thickness);
        // With t = 2 the left band is 90 and 91, the right band 108 and 109, the bottom band 382
        // and 383; with t = 4 the bands start at the same outer pixels and reach 93, 106 and 380.
        // The grey checks show that the frame never grows outward.
        int32_t t = c.thickness;
        ExpectPixels(o.s, {
                              {90, 375, BLACK},          {90 + t - 1, 375, BLACK}, {90 + t, 375, FILL},
                              {109, 375, BLACK},         {110 - t, 375, BLACK},    {109 - t, 375, FILL},
                              {100, 383, BLACK},         {100, 384 - t, BLACK},    {100, 383 - t, FILL},
                              {89, 375, GREY},           {110, 375, GREY},         {100, 384, GREY},
                              {100, 355, BLACK},         {100, 372, FILL},
                          });
    }
}

TEST_F(Regions, HitTestAndOffsetMoveTogether) {
    RegionId marker = Marker(100);
    EXPECT_TRUE(RegionContains(marker, 100, 370));
    EXPECT_TRUE(RegionContains(marker, 90, 364));
    EXPECT_FALSE(RegionContains(marker, 110, 370));
    // Inside the bounding box but outside the slope: row 356 covers only 98 to 101.
    EXPECT_FALSE(RegionContains(marker, 91, 356));
    OffsetRegion(marker, 50, -300);
    EXPECT_TRUE(RegionContains(marker, 150, 70));
    EXPECT_FALSE(RegionContains(marker, 100, 370));
    Rect box = RegionBox(marker);
    EXPECT_EQ(box.left, 140);
    EXPECT_EQ(box.top, 55);
    // A deleted id still gets an answer, that of an empty region: no point is inside and the box
    // is zero.
    DeleteRegion(marker);
    EXPECT_FALSE(RegionContains(marker, 150, 70));
    EXPECT_EQ(RegionBox(marker).right, 0);
}

TEST_F(Regions, RectangleRegionExcludesRightAndBottom) {
    RegionId r = CreateRectRegion({10, 20, 30, 40});
    EXPECT_TRUE(RegionContains(r, 10, 20));
    EXPECT_TRUE(RegionContains(r, 29, 39));
    EXPECT_FALSE(RegionContains(r, 30, 39));
    EXPECT_FALSE(RegionContains(r, 29, 40));
    // Left equals right, so not even the top left corner is inside.
    RegionId empty = CreateRectRegion({10, 10, 10, 20});
    EXPECT_FALSE(RegionContains(empty, 10, 10));
}

TEST_F(Regions, FillRectExcludesEdgesAndClipsToSurface) {
    OwnedSurface o(20, 10, GREY);
    FillRect(o.s, {2, 3, 5, 6}, FILL);
    ExpectPixels(o.s, {{2, 3, FILL}, {4, 5, FILL}, {5, 5, GREY}, {4, 6, GREY}, {1, 3, GREY}, {2, 2, GREY}});
    // The rectangle starts above and left of the surface and ends far past its width of 20, so
    // only row 0 is left to paint.
    FillRect(o.s, {-5, -5, 100, 1}, BLACK);
    ExpectPixels(o.s, {{0, 0, BLACK}, {19, 0, BLACK}, {0, 1, GREY}});
    BlackenRect(o.s, {10, 5, 12, 7});
    ExpectPixels(o.s, {{10, 5, BLACK}, {11, 6, BLACK}, {12, 6, GREY}});
    EXPECT_EQ(o.pixels[5 * 20 + 10] >> 24, 0u) << "the unused byte stays 0";
}

TEST_F(Regions, ClipRegionLimitsFills) {
    OwnedSurface o(20, 20, GREY);
    RegionId clip = CreateRectRegion({5, 5, 10, 10});
    SetClipRegion(o.s, clip);
    FillRect(o.s, {0, 0, 20, 20}, FILL);
    ExpectPixels(o.s, {{5, 5, FILL}, {9, 9, FILL}, {4, 5, GREY}, {10, 9, GREY}});
    // Id 0 takes the clip off; with it still set, the fill of pixel (0,0) would change nothing.
    SetClipRegion(o.s, 0);
    FillRect(o.s, {0, 0, 1, 1}, BLACK);
    ExpectPixels(o.s, {{0, 0, BLACK}});
}

} // namespace
