// Decoding cost of moving through a recording, and the time of a paint.
//   bench_view_paint
// A 10,000-frame MPEG-4 recording with a key frame every 300 frames:
//  - chunks decoded per +1 step (button "1>", then the paint);
//  - the most chunks decoded by one paint while the marker is dragged
//    across the whole band;
//  - the time of a paint that decodes nothing (frame already decoded, and
//    the thumbnail of a segment's first frame), with a 1920 x 1080 element.
#include <algorithm>
#include <vector>

#include "display/display.h"
#include "platform/avi/codec.h"
#include "project/project.h"
#include "view_bench.h"

using namespace viewbench;

namespace {

uint64_t Fed() { return AviGetFrameChunksFed(LoadpGetFrame[glNowElNum]); }

void Click(int32_t id) {
    SendMessage(MainWnd, WM_COMMAND, MakeWord(static_cast<uint16_t>(id), BN_CLICKED), 0);
    PumpMessages();
}

void StepBench() {
    uint64_t most = 0, total = 0;
    const int steps = 200;
    for (int i = 0; i < steps; ++i) {
        uint64_t before = Fed();
        Click(1022); // "1>"
        uint64_t fed = Fed() - before;
        most = std::max(most, fed);
        total += fed;
    }
    std::printf("step+1: steps=%d chunks_total=%llu chunks_max=%llu now=%u\n", steps,
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(most), glNowIndex);
}

void DragBench() {
    NoDrawWhileDrag = 0;
    int32_t y = PosMarkerY + 15;
    SendMessage(MainWnd, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(PosMarkerX, y));
    uint64_t most = 0;
    int paints = 0;
    auto t0 = Clock::now();
    double slowest = 0;
    for (int32_t x = TimelineLeft; x <= TimelineLeft + TimelineWidth; x += 3) {
        uint64_t before = Fed();
        auto p0 = Clock::now();
        SendMessage(MainWnd, WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(x, y));
        PumpMessages();
        slowest = std::max(slowest, MsSince(p0));
        most = std::max(most, Fed() - before);
        ++paints;
    }
    SendMessage(MainWnd, WM_LBUTTONUP, 0, MakePointParam(TimelineLeft + TimelineWidth, y));
    PumpMessages();
    std::printf("drag: paints=%d chunks_max_per_paint=%llu (gop=300) slowest_paint_ms=%.1f total_ms=%.0f\n", paints,
                static_cast<unsigned long long>(most), slowest, MsSince(t0));
}

void PaintTimes(const char* label, int runs) {
    std::vector<double> times;
    uint64_t before = Fed();
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        PaintMainView(WindowCanvas(MainWnd));
        times.push_back(MsSince(t0));
    }
    std::sort(times.begin(), times.end());
    std::printf("paint %s: runs=%d median_ms=%.2f max_ms=%.2f chunks=%llu\n", label, runs, times[times.size() / 2],
                times.back(), static_cast<unsigned long long>(Fed() - before));
}

void MoveTo(uint32_t index) {
    glNowIndex = index;
    ResolvePlayListIndex();
    LoadNowIndex[glNowElNum] = glNowIndexInNowEl;
    PosMarkerX = PlayListIndexToX(glNowIndex);
}

} // namespace

int main() {
    std::string gop = Input("gop300.avi", "-f lavfi -i testsrc=size=320x180:rate=30 -frames:v 10000 "
                                          "-c:v mpeg4 -g 300 -bf 0 -q:v 5");
    std::string hd = Input("hd10.avi", "-f lavfi -i testsrc=size=1920x1080:rate=30 -frames:v 10 -c:v mjpeg");
    if (gop.empty() || hd.empty()) return 1;
    std::string work = Start();
    if (work.empty()) return 1;
    DropAndWait(gop);
    MoveTo(1000);
    PumpMessages();
    InvalidateWindow(MainWnd);
    PumpMessages();
    StepBench();
    DragBench();
    DropAndWait(hd);
    for (int i = 0; i < 8; ++i) DropAndWait(hd); // ten segments in the band
    MoveTo(glMarkPLIndex[glNowKukanNum] + 5);
    PaintMainView(WindowCanvas(MainWnd));
    PaintTimes("decoded-frame-1920x1080", 100);
    MoveTo(glMarkPLIndex[glNowKukanNum]);
    PaintTimes("thumbnail-1920x1080", 100);
    Stop(work);
    return 0;
}
