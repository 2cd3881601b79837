/*
 * Draws between small surfaces held in memory and checks single result pixels or whole buffers.
 * StretchBlt and BitBlt copy from surface to surface, while StretchDib reads a packed bitmap that
 * Dib builds from a picture listed top row first. The last test compares smooth scaling with
 * AreaMean, an independent floating-point calculation, and requires the surface path and the
 * bitmap path to give identical pixels.
 */
#include "headless_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Blits = Headless;

// The smooth result is the mean of four pixels: red (0 + 200 + 200 + 0) / 4 = 100, and likewise
// green 50 and blue 20. One level of rounding is allowed.
TEST_F(Blits, HalftoneAveragesAndPlainStretchDropsPixels) {
    OwnedSurface checker(2, 2);
    checker.pixels = {Rgb(0, 0, 0), Rgb(200, 100, 40), Rgb(200, 100, 40), Rgb(0, 0, 0)};
    // The surface holds a raw pointer into the vector. Assigning new contents may move the
    // storage, so the pointer is taken again.
    checker.s.pixels = checker.pixels.data();

    OwnedSurface smooth(1, 1);
    smooth.s.halftone = true;
    StretchBlt(smooth.s, 0, 0, 1, 1, checker.s, 0, 0, 2, 2);
    Color mean = PixelAt(smooth.s, 0, 0);
    EXPECT_NEAR(ColorRed(mean), 100, 1);
    EXPECT_NEAR(ColorGreen(mean), 50, 1);
    EXPECT_NEAR(ColorBlue(mean), 20, 1);

    OwnedSurface plain(1, 1, Rgb(9, 9, 9));
    StretchBlt(plain.s, 0, 0, 1, 1, checker.s, 0, 0, 2, 2);
    Color picked = PixelAt(plain.s, 0, 0);
    // Which source pixel gets picked is left open, but a blend such as (100, 50, 20) fails.
    EXPECT_TRUE(picked == Rgb(0, 0, 0) || picked == Rgb(200, 100, 40)) << std::hex << picked;
}

TEST_F(Blits, PlainStretchRepeatsPixelsWhenEnlarging) {
    OwnedSurface src(2, 1);
    src.pixels = {Rgb(255, 0, 0), Rgb(0, 0, 255)};
    src.s.pixels = src.pixels.data();
    OwnedSurface dst(4, 2);
    StretchBlt(dst.s, 0, 0, 4, 2, src.s, 0, 0, 2, 1);
    // Each source column covers two result columns, so x = 1 still shows source column 0 and x = 2
    // starts column 1. The single source row fills both result rows.
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(255, 0, 0));
    EXPECT_EQ(PixelAt(dst.s, 2, 0), Rgb(0, 0, 255));
}

TEST_F(Blits, BitBltClipsToBothSurfaces) {
    OwnedSurface src(4, 4);
    // Pixel (x, y) holds y * 4 + x + 1, so a copied value tells where it came from.
    for (int i = 0; i < 16; ++i) src.pixels[i] = static_cast<uint32_t>(i + 1);
    OwnedSurface dst(4, 4, Rgb(9, 9, 9));
    // Only a 2x2 corner fits into the target. Target (3, 3) receives source (1, 1), which is 1 * 4
    // + 1 + 1 = 6.
    BitBlt(dst.s, 2, 2, 4, 4, src.s, 0, 0);
    EXPECT_EQ(PixelAt(dst.s, 2, 2), 1u);
    EXPECT_EQ(PixelAt(dst.s, 3, 3), 6u);
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(9, 9, 9));
    // Here the source runs out instead: only its pixel (3, 3), value 16, exists, and the other
    // three target pixels must keep their old values.
    BitBlt(dst.s, 0, 0, 2, 2, src.s, 3, 3);
    EXPECT_EQ(PixelAt(dst.s, 0, 0), 16u);
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(9, 9, 9)) << "nothing comes from outside the source";
}

TEST_F(Blits, BitBltWithinOneSurfaceOverlapping) {
    OwnedSurface o(4, 1);
    o.pixels = {1, 2, 3, 4};
    o.s.pixels = o.pixels.data();
    // Source and target share three pixels. A plain left-to-right copy would read pixels it had
    // just written and give 1, 1, 1, 1.
    BitBlt(o.s, 1, 0, 3, 1, o.s, 0, 0);
    EXPECT_EQ(o.pixels, (std::vector<uint32_t>{1, 1, 2, 3}));
}

// A packed DIB: 40-byte header then rows, bottom-up when height > 0.
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bpp, const std::vector<Color>& topDown) {
    int32_t rows = h < 0 ? -h : h;
    // Rows are padded to whole 4-byte units. Three pixels at 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 units, so 12 bytes for 9 bytes of colour.
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    std::vector<uint8_t> out(40 + stride * rows, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(w));
    put32(8, static_cast<uint32_t>(h));
    out[12] = 1;
    // One byte is enough for the depths used here; the high byte stays zero from the fill.
    out[14] = static_cast<uint8_t>(bpp);
    for (int32_t y = 0; y < rows; ++y) {
        // With height 2, picture row 0 is stored as row 1. A negative height stores the rows in
        // picture order.
        int32_t stored = h > 0 ? rows - 1 - y : y;
        for (int32_t x = 0; x < w; ++x) {
            Color c = topDown[static_cast<size_t>(y * w + x)];
            uint8_t* p = &out[40 + stride * stored + static_cast<size_t>(x) * (bpp / 8)];
            // Bytes lie in the order blue, green, red. At 32 bits the fourth byte stays zero.
            p[0] = static_cast<uint8_t>(ColorBlue(c));
            p[1] = static_cast<uint8_t>(ColorGreen(c));
            p[2] = static_cast<uint8_t>(ColorRed(c));
        }
    }
    return out;
}

TEST_F(Blits, StretchDibReadsBottomUpAndTopDownRows) {
    // Six different colours in a picture that is not symmetrical, so a swapped row, column or
    // channel shows up.
    std::vector<Color> picture = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255),
                                  Rgb(10, 20, 30), Rgb(40, 50, 60), Rgb(70, 80, 90)};
    struct Case {
        int32_t height;
        uint16_t bpp;
    } cases[] = {{2, 24}, {2, 32}, {-2, 24}, {-2, 32}};
    for (const Case& c : cases) {
        std::vector<uint8_t> dib = Dib(3, c.height, c.bpp, picture);
        OwnedSurface dst(3, 2);
        StretchDib(dst.s, 0, 0, 3, 2, 0, 0, 3, 2, dib.data(), dib.data() + 40);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(PixelAt(dst.s, x, y), picture[static_cast<size_t>(y * 3 + x)])
                    << "height " << c.height << " bpp " << c.bpp << " at " << x << "," << y;
            }
        }
        OwnedSurface doubled(6, 4);
        StretchDib(doubled.s, 0, 0, 6, 4, 0, 0, 3, 2, dib.data(), dib.data() + 40);
        // At double size, result (1, 1) still lies in source pixel (0, 0), and (5, 3) lies in
        // source pixel (2, 1), which is picture[5].
        EXPECT_EQ(PixelAt(doubled.s, 1, 1), picture[0]) << c.height << " " << c.bpp;
        EXPECT_EQ(PixelAt(doubled.s, 5, 3), picture[5]) << c.height << " " << c.bpp;
    }
}

TEST_F(Blits, StretchDibTakesASourceRectangleInPictureCoordinates) {
    std::vector<Color> picture = {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)};
    std::vector<uint8_t> dib = Dib(2, 2, 24, picture);
    OwnedSurface dst(2, 2, Rgb(9, 9, 9));
    // The source is the single pixel (1, 1) counted from the top left of the picture, picture[3],
    // spread over all four result pixels. Counting rows in stored order would pick Rgb(2, 2, 2)
    // instead, because this bitmap is stored bottom-up.
    StretchDib(dst.s, 0, 0, 2, 2, 1, 1, 1, 1, dib.data(), dib.data() + 40);
    EXPECT_EQ(PixelAt(dst.s, 0, 0), Rgb(4, 4, 4));
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(4, 4, 4));
}

TEST_F(Blits, StretchDibRefusesFormatsItCannotRead) {
    std::vector<uint8_t> dib = Dib(2, 2, 24, {0, 0, 0, 0});
    // Only the depth field changes, so the refusal can come from nothing else. A refused bitmap
    // leaves the target untouched.
    dib[14] = 8;
    OwnedSurface dst(2, 2, Rgb(9, 9, 9));
    StretchDib(dst.s, 0, 0, 2, 2, 0, 0, 2, 2, dib.data(), dib.data() + 40);
    EXPECT_EQ(PixelAt(dst.s, 0, 0), Rgb(9, 9, 9));
}

} // namespace

namespace {

// The exact area mean of one colour channel under result pixel (x, y).
double AreaMean(const std::vector<Color>& picture, int32_t sw, int32_t sh, int32_t w, int32_t h, int32_t x, int32_t y,
                int shift) {
    // The source span covered by the result pixel. Scaling 7 columns to 3, pixel 1 covers 2.333 to
    // 4.667, so columns 2, 3 and 4 weigh 0.667, 1 and 0.667.
    const double x0 = double(x) * sw / w, x1 = double(x + 1) * sw / w;
    const double y0 = double(y) * sh / h, y1 = double(y + 1) * sh / h;
    double sum = 0;
    // The test against sh keeps rounding in y1 from leading past the last row; the column loop
    // does the same with sw.
    for (int32_t j = int32_t(y0); j < sh && j < y1; ++j) {
        const double wy = std::min(y1, j + 1.0) - std::max(y0, double(j));
        for (int32_t i = int32_t(x0); i < sw && i < x1; ++i) {
            const double wx = std::min(x1, i + 1.0) - std::max(x0, double(i));
            sum += wx * wy * double((picture[size_t(j) * size_t(sw) + size_t(i)] >> shift) & 0xFF);
        }
    }
    // The weights add up to the covered area, so dividing by it gives a level from 0 to 255, not
    // rounded.
    return sum / ((x1 - x0) * (y1 - y0));
}

} // namespace

// Scaling down smoothly is area averaging, whichever way up the rows lie
// and whether the factor is whole or not.
TEST_F(Blits, HalftoneScalingDownIsTheAreaMeanForAnyFactorAndRowOrder) {
    struct Case {
        // The cases mix whole factors (4, 3 and 16), broken ones such as 4.8, and 9x9 to 9x4,
        // which shrinks in height only.
        int32_t sw, sh, w, h;
    } cases[] = {{1920, 1080, 400, 225}, {7, 5, 3, 2}, {64, 48, 16, 12}, {1920, 1080, 640, 360},
                 {400, 277, 44, 44}, {9, 9, 9, 4}, {48, 48, 3, 3}};
    uint32_t seed = 12345;
    for (const Case& c : cases) {
        std::vector<Color> picture(size_t(c.sw) * size_t(c.sh));
        // A fixed seed gives the same picture on each run. The shift drops the low bits, which
        // vary least in this kind of generator, and the mask keeps 24 bits of colour.
        for (Color& p : picture) p = (seed = seed * 1103515245u + 12345u) >> 8 & 0xFFFFFF;
        OwnedSurface src(c.sw, c.sh);
        src.pixels = picture;
        src.s.pixels = src.pixels.data();
        OwnedSurface fromSurface(c.w, c.h);
        fromSurface.s.halftone = true;
        StretchBlt(fromSurface.s, 0, 0, c.w, c.h, src.s, 0, 0, c.sw, c.sh);
        std::vector<uint8_t> dib = Dib(c.sw, c.sh, 32, picture);
        OwnedSurface fromDib(c.w, c.h);
        fromDib.s.halftone = true;
        StretchDib(fromDib.s, 0, 0, c.w, c.h, 0, 0, c.sw, c.sh, dib.data(), dib.data() + 40);
        // The bitmap is stored bottom-up and the surface top-down, yet the whole buffers must
        // match exactly.
        EXPECT_TRUE(fromSurface.pixels == fromDib.pixels) << c.sw << "x" << c.sh;
        double worst = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(double((PixelAt(fromSurface.s, x, y) >> shift) & 0xFF) -
                                                     AreaMean(picture, c.sw, c.sh, c.w, c.h, x, y, shift)));
        // Blocks of a whole factor are plain means; other weights are out of
        // 256, so a colour may be off by a level or two.
        const bool blocks = c.sw % c.w == 0 && c.sh % c.h == 0;
        // Rounding an exact mean to the nearest level moves it by at most 0.5, hence the tight
        // limit for whole factors.
        EXPECT_LE(worst, blocks ? 0.5 : 2.0) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
    }
}
