// Frames shown while a 1920 x 1080 H.264 recording with sound plays.
//   bench_playback
// For 30 and 60 frames a second, 6 s each: how many frames the view showed
// (per second of playback and of all the segment's frames), and how many of
// them appeared later than one 10 ms tick after their sound began (the
// tick's own wait plus the paint that decodes and scales the frame), and how
// many later than two: those missed the tick after the one they were due at.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "playback/playback.h"
#include "project/project.h"
#include "view_bench.h"

using namespace viewbench;

namespace {

constexpr int kSeconds = 6;
constexpr double kTickMs = 10.0;

std::string Recording(int fps) {
    const std::string r = std::to_string(fps);
    return Input("play1080_" + r + ".avi", "-f lavfi -i testsrc2=size=1920x1080:rate=" + r +
                                               ":duration=" + std::to_string(kSeconds) +
                                               " -f lavfi -i sine=sample_rate=44100:duration=" +
                                               std::to_string(kSeconds) +
                                               " -c:v libx264 -preset ultrafast -g 300 -pix_fmt yuv420p "
                                               "-c:a pcm_s16le -ac 2");
}

void PlayBench(int fps) {
    const std::string path = Recording(fps);
    const std::string work = Start();
    if (path.empty() || work.empty()) {
        std::printf("play %d fps: cannot make or start\n", fps);
        return;
    }
    DropAndWait(path);
    const uint32_t el = glNowElNum;
    SendMessage(MainWnd, WM_COMMAND, MakeWord(IDC_PLAY, BN_CLICKED), 0);
    const Clock::time_point t0 = Clock::now();
    uint32_t shownLast = LastShownIndex[el];
    int late = 0;
    int missedTick = 0;
    std::vector<double> lateness;
    while (glPlaying != 0) {
        RunMessagesFor(1);
        if (LastShownIndex[el] == shownLast) continue;
        shownLast = LastShownIndex[el];
        lateness.push_back(MsSince(t0) - shownLast * 1000.0 / fps);
        if (lateness.back() > kTickMs) ++late;
        if (lateness.back() > 2 * kTickMs) ++missedTick;
    }
    const double ms = MsSince(t0);
    const int shown = int(lateness.size());
    std::sort(lateness.begin(), lateness.end());
    std::printf("play %d fps 1920x1080 h264: frames=%u shown=%d shown_per_s=%.1f late_over_one_tick=%d "
                "late_over_two_ticks=%d median_late_ms=%.1f worst_late_ms=%.1f play_ms=%.0f\n",
                fps, LoadFrSuu[el], shown, shown * 1000.0 / ms, late, missedTick, shown ? lateness[shown / 2] : 0.0,
                shown ? lateness.back() : 0.0, ms);
    Stop(work);
}

} // namespace

int main() {
    PlayBench(30);
    PlayBench(60);
    return 0;
}
