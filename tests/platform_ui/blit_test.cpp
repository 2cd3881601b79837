#include "headless_fixture.h"

#include <cstring>

namespace {

using Blits = Headless;

TEST_F(Blits, HalftoneAveragesAndPlainStretchDropsPixels) {
    OwnedSurface checker(2, 2);
    checker.pixels = {Rgb(0, 0, 0), Rgb(200, 100, 40), Rgb(200, 100, 40), Rgb(0, 0, 0)};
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
    EXPECT_TRUE(picked == Rgb(0, 0, 0) || picked == Rgb(200, 100, 40)) << std::hex << picked;
}

TEST_F(Blits, PlainStretchRepeatsPixelsWhenEnlarging) {
    OwnedSurface src(2, 1);
    src.pixels = {Rgb(255, 0, 0), Rgb(0, 0, 255)};
    src.s.pixels = src.pixels.data();
    OwnedSurface dst(4, 2);
    StretchBlt(dst.s, 0, 0, 4, 2, src.s, 0, 0, 2, 1);
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(255, 0, 0));
    EXPECT_EQ(PixelAt(dst.s, 2, 0), Rgb(0, 0, 255));
}

TEST_F(Blits, BitBltClipsToBothSurfaces) {
    OwnedSurface src(4, 4);
    for (int i = 0; i < 16; ++i) src.pixels[i] = static_cast<uint32_t>(i + 1);
    OwnedSurface dst(4, 4, Rgb(9, 9, 9));
    BitBlt(dst.s, 2, 2, 4, 4, src.s, 0, 0);
    EXPECT_EQ(PixelAt(dst.s, 2, 2), 1u);
    EXPECT_EQ(PixelAt(dst.s, 3, 3), 6u);
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(9, 9, 9));
    BitBlt(dst.s, 0, 0, 2, 2, src.s, 3, 3);
    EXPECT_EQ(PixelAt(dst.s, 0, 0), 16u);
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(9, 9, 9)) << "nothing comes from outside the source";
}

TEST_F(Blits, BitBltWithinOneSurfaceOverlapping) {
    OwnedSurface o(4, 1);
    o.pixels = {1, 2, 3, 4};
    o.s.pixels = o.pixels.data();
    BitBlt(o.s, 1, 0, 3, 1, o.s, 0, 0);
    EXPECT_EQ(o.pixels, (std::vector<uint32_t>{1, 1, 2, 3}));
}

// A packed DIB: 40-byte header then rows, bottom-up when height > 0.
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bpp, const std::vector<Color>& topDown) {
    int32_t rows = h < 0 ? -h : h;
    size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    std::vector<uint8_t> out(40 + stride * rows, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(w));
    put32(8, static_cast<uint32_t>(h));
    out[12] = 1;
    out[14] = static_cast<uint8_t>(bpp);
    for (int32_t y = 0; y < rows; ++y) {
        int32_t stored = h > 0 ? rows - 1 - y : y;
        for (int32_t x = 0; x < w; ++x) {
            Color c = topDown[static_cast<size_t>(y * w + x)];
            uint8_t* p = &out[40 + stride * stored + static_cast<size_t>(x) * (bpp / 8)];
            p[0] = static_cast<uint8_t>(ColorBlue(c));
            p[1] = static_cast<uint8_t>(ColorGreen(c));
            p[2] = static_cast<uint8_t>(ColorRed(c));
        }
    }
    return out;
}

TEST_F(Blits, StretchDibReadsBottomUpAndTopDownRows) {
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
        EXPECT_EQ(PixelAt(doubled.s, 1, 1), picture[0]) << c.height << " " << c.bpp;
        EXPECT_EQ(PixelAt(doubled.s, 5, 3), picture[5]) << c.height << " " << c.bpp;
    }
}

TEST_F(Blits, StretchDibTakesASourceRectangleInPictureCoordinates) {
    std::vector<Color> picture = {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3), Rgb(4, 4, 4)};
    std::vector<uint8_t> dib = Dib(2, 2, 24, picture);
    OwnedSurface dst(2, 2, Rgb(9, 9, 9));
    StretchDib(dst.s, 0, 0, 2, 2, 1, 1, 1, 1, dib.data(), dib.data() + 40);
    EXPECT_EQ(PixelAt(dst.s, 0, 0), Rgb(4, 4, 4));
    EXPECT_EQ(PixelAt(dst.s, 1, 1), Rgb(4, 4, 4));
}

TEST_F(Blits, StretchDibRefusesFormatsItCannotRead) {
    std::vector<uint8_t> dib = Dib(2, 2, 24, {0, 0, 0, 0});
    dib[14] = 8;
    OwnedSurface dst(2, 2, Rgb(9, 9, 9));
    StretchDib(dst.s, 0, 0, 2, 2, 0, 0, 2, 2, dib.data(), dib.data() + 40);
    EXPECT_EQ(PixelAt(dst.s, 0, 0), Rgb(9, 9, 9));
}

} // namespace
