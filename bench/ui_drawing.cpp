// What one paint of the main window costs in the drawing layer: filling the
// back buffer, stretching a 1920 x 1080 frame into the view box with area
// averaging, 50 thumbnails into the band, the marker and the prompt text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/graphics.h"
#include "platform/system.h"

namespace {

// s.pixels points into this object's own vector, so a copied Owned would still draw into the
// original's buffer.
struct Owned {
    std::vector<uint32_t> pixels;
    Surface s;
    Owned(int32_t w, int32_t h) : pixels(static_cast<size_t>(w) * h, Rgb(90, 40, 200)) {
        s.width = w;
        s.height = h;
        s.pixels = pixels.data();
        s.halftone = true;
    }
};

// The first call runs before the clock starts, keeping one-time costs such as cache filling out of
// the figure. The result is the mean over rounds, which must not be 0.
template <typename F> void Measure(const char* what, int rounds, F&& step) {
    step();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) step();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%-44s %8.3f ms\n", what, took.count() / rounds);
}

} // namespace

int main() {
    PlatformOptions options;
    options.backend = Backend::Headless;
    PlatformInit(options);

    Owned back(1820, 550);
    Owned frame(1920, 1080);
    Owned thumb(400, 277);
    std::vector<uint8_t> dib(40 + 1920 * 1080 * 4, 7);
    // Header fields not set below must read 0, among them the compression field, where 0 means
    // plain RGB.
    std::fill_n(dib.begin(), 40, 0);
    dib[0] = 40;
    // Sizes are stored low byte first: 1920 is 0x780, giving 0x80 then 0x07.
    dib[4] = 1920 & 0xFF;
    dib[5] = 1920 >> 8;
    dib[8] = 1080 & 0xFF;
    dib[9] = 1080 >> 8;
    dib[12] = 1;
    dib[14] = 32;
    back.s.font = CreateUiFont(-25, 700, "Ｓｙｓｔｅｍ");
    Point p[] = {{500, 354}, {510, 364}, {510, 384}, {490, 384}, {490, 364}};
    RegionId marker = CreatePolygonRegion(p, 5);

    Measure("FillRect back buffer 1820x550", 200, [&] { FillRect(back.s, {0, 0, 1820, 550}, Rgb(0, 222, 222)); });
    // This overwrites frame, so the halftone row below shrinks the picture drawn here.
    Measure("StretchDib 1920x1080 frame 1:1", 50,
            [&] { StretchDib(frame.s, 0, 0, 1920, 1080, 0, 0, 1920, 1080, dib.data(), dib.data() + 40); });
    Measure("StretchBlt halftone 1920x1080 -> 400x225", 50,
            [&] { StretchBlt(back.s, 0, 0, 400, 225, frame.s, 0, 0, 1920, 1080); });
    Measure("50 x StretchBlt halftone 400x277 -> 44x44", 50, [&] {
        // Tiles are 44 wide but 30 apart, so neighbours overlap by 14; the last ends at 10 + 49 *
        // 30 + 44 = 1524, inside the 1820 width.
        for (int i = 0; i < 50; ++i) StretchBlt(back.s, 10 + i * 30, 308, 44, 44, thumb.s, 0, 0, 400, 277);
    });
    Measure("marker fill + 2x2 frame", 500, [&] {
        FillRegion(back.s, marker, Rgb(244, 244, 244));
        FrameRegion(back.s, marker, 0, 2, 2);
    });
    Measure("prompt DrawTextCentredWrapped", 100, [&] {
        DrawTextCentredWrapped(back.s, {10, 310, 1790, 354}, "（‘ v‘）/ ZelkamRecで撮影した動画ファイルをドロップしてください");
    });
    // frame serves as the window canvas here; rows 1 to 550 fit its 1080.
    Measure("BitBlt back buffer to window canvas", 200, [&] { BitBlt(frame.s, 0, 1, 1820, 550, back.s, 0, 0); });
    PlatformShutdown();
    return 0;
}
