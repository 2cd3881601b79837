/*
 * Renders Japanese and mixed text onto a coloured surface and judges the result by counting pixels
 * instead of comparing images, so the checks do not depend on exact glyph shapes. Each test sets a
 * font and an opaque text background on the surface, draws, then sorts the pixels of an area into
 * untouched ground, text background and the rest. The horizontal extent of the touched pixels
 * shows where the text starts, whether it is centred and whether it leaves its rectangle.
 */
#include "headless_fixture.h"

namespace {

constexpr Color CYAN = Rgb(0, 222, 222);
constexpr Color WHITE = Rgb(255, 255, 255);

// The extents start inverted, so an area without drawing ends with minX above maxX and fails the
// position checks.
struct Counts {
    int background = 0;
    int other = 0;
    int32_t minX = 1 << 30;
    int32_t maxX = -1;
};

Counts Count(const Surface& s, const Rect& r, Color ground, Color back) {
    Counts c;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
            Color p = PixelAt(s, x, y);
            if (p == ground) continue;
            // An exact match is needed: a blend of glyph and background colour at a smoothed edge
            // counts as other.
            if (p == back) ++c.background;
            else ++c.other;
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
        }
    }
    return c;
}

using Text = Headless;

TEST_F(Text, TextOutDrawsGlyphsOnItsBackground) {
    OwnedSurface o(300, 60, CYAN);
    o.s.font = CreateUiFont(-25, 700, "Ｓｙｓｔｅｍ");
    o.s.textBackground = WHITE;
    TextOut(o.s, 50, 10, "（‘ v‘）/少々お待ちください");
    Counts c = Count(o.s, {0, 0, 300, 60}, CYAN, WHITE);
    EXPECT_GT(c.other, 50) << "glyph pixels";
    EXPECT_GT(c.background, 50) << "opaque background";
    // The opaque background starts exactly at the x given to TextOut, even if the first glyph's
    // ink starts further right.
    EXPECT_EQ(c.minX, 50);
    EXPECT_EQ(PixelAt(o.s, 49, 20), CYAN);
    for (uint32_t p : o.pixels) ASSERT_EQ(p >> 24, 0u);
}

TEST_F(Text, WrappedTextIsCentredAndStaysInsideItsRectangle) {
    OwnedSurface o(400, 120, CYAN);
    o.s.font = CreateUiFont(-25, 700, "Ｓｙｓｔｅｍ");
    o.s.textBackground = WHITE;
    Rect r{100, 10, 300, 110};
    DrawTextCentredWrapped(o.s, r, "（‘ v‘）/ ZelkamRecで撮影した動画ファイルをドロップしてください");
    Counts inside = Count(o.s, r, CYAN, WHITE);
    Counts all = Count(o.s, {0, 0, 400, 120}, CYAN, WHITE);
    EXPECT_GT(inside.other, 100);
    // Equal totals for the whole surface and for the rectangle mean that no pixel outside the
    // rectangle was touched.
    EXPECT_EQ(all.other + all.background, inside.other + inside.background) << "clipped to the rectangle";
    EXPECT_LE(inside.maxX - inside.minX, 200);
    // The rectangle runs from 100 to 300, so centred text has its middle near 200.
    int32_t centre = (inside.minX + inside.maxX) / 2;
    EXPECT_NEAR(centre, 200, 4);
    // Row 45 is 35 below the rectangle's top, more than the font size of 25, so ink from here down
    // belongs to a wrapped line.
    Counts secondLine = Count(o.s, {100, 45, 300, 110}, CYAN, WHITE);
    EXPECT_GT(secondLine.other, 20) << "the Japanese text wraps without spaces";
}

TEST_F(Text, ShortLineBackgroundCoversOnlyTheText) {
    OwnedSurface o(400, 60, CYAN);
    o.s.font = CreateUiFont(-12, 400, "ＭＳ Ｐゴシック");
    o.s.textBackground = WHITE;
    DrawTextCentredWrapped(o.s, {0, 0, 400, 60}, "保存");
    Counts c = Count(o.s, {0, 0, 400, 60}, CYAN, WHITE);
    // The middle is 200; a background painted across the whole line would reach 0 and 399.
    EXPECT_GT(c.minX, 150);
    EXPECT_LT(c.maxX, 250);
}

TEST_F(Text, LineBreaksStartNewLines) {
    OwnedSurface o(400, 60, CYAN);
    o.s.font = CreateUiFont(-12, 400, "ＭＳ Ｐゴシック");
    o.s.textBackground = WHITE;
    DrawTextCentredWrapped(o.s, {0, 0, 400, 60}, "保存\r\n保存");
    Counts first = Count(o.s, {0, 0, 400, 15}, CYAN, WHITE);
    Counts second = Count(o.s, {0, 20, 400, 60}, CYAN, WHITE);
    EXPECT_GT(first.other, 10);
    EXPECT_GT(second.other, 10);
    // Both lines hold the same text and are centred separately, so their left edges agree. A
    // carriage return drawn as a character would widen the first line and shift it.
    EXPECT_NEAR(first.minX, second.minX, 1);
}

} // namespace
