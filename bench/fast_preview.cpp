// Key frames per second of the fast preview (button 1021) against
// `ffmpeg -skip_frame nokey -i FILE -f null -` on the same file.
//   bench_fast_preview
// Two 1920 x 1080 inputs made at the first run: H.264 with a key frame every
// 30 frames, and MJPEG (every frame a key frame; the preview shows every
// second one, ffmpeg decodes them all, so both are counted as pictures per
// second).
#include <atomic>
#include <cstdio>

#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"
#include "view_bench.h"

using namespace viewbench;

namespace {

std::atomic<uint32_t> gShown{0};

void CountShown(uint32_t) { ++gShown; }

struct Figure {
    uint32_t pictures = 0;
    double ms = 0;
    double PerSecond() const { return ms > 0 ? pictures * 1000.0 / ms : 0; }
};

Figure PreviewFigure() {
    GoToPlayListIndex(0);
    gShown = 0;
    auto t0 = Clock::now();
    SendMessage(MainWnd, WM_COMMAND, MakeWord(1021, BN_CLICKED), 0);
    PumpMessagesWhileThreadsRun();
    return {gShown.load(), MsSince(t0)};
}

// ffmpeg's own key-frame decoding; frames are counted from its progress lines.
Figure FfmpegFigure(const std::string& path) {
    std::string command = "ffmpeg -nostdin -v error -skip_frame nokey -i '" + path +
                          "' -fps_mode passthrough -f null -progress pipe:1 - | grep '^frame=' | tail -n 1";
    auto t0 = Clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    unsigned frames = 0;
    if (std::fscanf(p, "frame=%u", &frames) != 1) frames = 0;
    pclose(p);
    return {frames, MsSince(t0)};
}

void Run(const char* label, const std::string& path) {
    if (path.empty()) {
        std::printf("%s: input could not be made\n", label);
        return;
    }
    FfmpegFigure(path); // reads the file into the page cache
    Figure ffmpeg = FfmpegFigure(path);
    std::string work = Start();
    FastPreviewShown = CountShown;
    DropAndWait(path);
    Figure warm = PreviewFigure();
    Figure preview = PreviewFigure();
    Stop(work);
    FastPreviewShown = nullptr;
    if (chdir("/") != 0) std::perror("chdir"); // the working folder is gone
    std::printf("%s: preview pictures=%u ms=%.0f per_s=%.1f (first run %.1f) | ffmpeg pictures=%u ms=%.0f per_s=%.1f"
                " | ratio=%.2f\n",
                label, preview.pictures, preview.ms, preview.PerSecond(), warm.PerSecond(), ffmpeg.pictures,
                ffmpeg.ms, ffmpeg.PerSecond(), ffmpeg.PerSecond() > 0 ? preview.PerSecond() / ffmpeg.PerSecond() : 0);
}

} // namespace

int main() {
    Run("h264_1080p_gop30",
        Input("preview_h264_1080p_gop30.avi", "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 -c:v libx264 "
                                              "-preset ultrafast -g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p"));
    Run("mjpeg_1080p_allkey",
        Input("preview_mjpeg_1080p.avi", "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 -c:v mjpeg -q:v 3"));
    return 0;
}
