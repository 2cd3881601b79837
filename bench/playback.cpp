// Frames shown while a 1920 x 1080 H.264 recording with sound plays.
//   bench_playback [runs] [--headless] [--fps N]
// On the real Qt window under an Xvfb of its own when one starts (the
// picture goes the whole way to the X server), headless otherwise.  For 30
// and 60 frames a second, 6 s each, every run prints how many of the frames
// due were shown within one 10 ms tick of the moment their sound was heard
// (the device's position, as the picture follows it; the tick's own wait
// counts), how many missed the tick after that (over 20 ms) or were never
// shown, the median and worst lateness, and the CPU seconds of this process
// (all its threads) while it played beside `ffmpeg -re -i F -f null -` on
// the same file in the same run, and the X server's.  The load average is
// printed with each run: the machine may be shared.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "playback/playback.h"
#include "project/project.h"
#include "view_bench.h"

extern char** environ;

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

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double CpuSeconds(const rusage& r) { return Seconds(r.ru_utime) + Seconds(r.ru_stime); }

double OwnCpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// CPU seconds of `ffmpeg -re` decoding the file at its own rate; -1 when it failed.
double FfmpegRealTimeCpu(const std::string& path) {
    const pid_t pid = Spawn({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", path, "-f", "null", "-"});
    int status = 0;
    rusage r{};
    if (pid < 0 || wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return CpuSeconds(r);
}

// User and system time of another process so far, from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// An X server of our own for the real window; 0 when none could be started.
pid_t StartXvfb() {
    const int display = 90 + int(getpid() % 800);
    const std::string name = ":" + std::to_string(display);
    const pid_t pid = Spawn({"Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
    if (pid < 0) return 0;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(socket) || waitpid(pid, nullptr, WNOHANG) != 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    setenv("DISPLAY", name.c_str(), 1);
    return pid;
}

// When the sound of each frame began to be heard: from the device's
// position, polled, each frame's start worked back to from the bytes
// heard past it.
struct SoundClock {
    uint32_t el = 0;
    uint32_t next = 0; // the first frame not yet heard
    double bytesPerMs = 0;
    std::vector<double> heardAt;

    void Poll(double now) {
        uint32_t played = 0;
        if (waveOutGetPosition(glhWaveOut, &played) != MMSYSERR_NOERROR || bytesPerMs <= 0) return;
        for (; next < heardAt.size(); ++next) {
            const uint64_t at = ElementByteAtFrame(el, next);
            if (at < glPlayStartByte || at - glPlayStartByte > played) break;
            heardAt[next] = now - double(played - (at - glPlayStartByte)) / bytesPerMs;
        }
    }
};

struct Result {
    int due = 0;
    int withinTick = 0;
    int missedTick = 0; // shown more than two ticks late
    int notShown = 0;
    double medianLateMs = 0;
    double worstLateMs = 0;
    double playMs = 0;
    double cpu = 0;
    double xvfbCpu = 0;
};

Result Play(uint32_t el, pid_t xvfb) {
    SoundClock clock{el, glPlayStartInEl, LoadWaveFmt[el].avgBytesPerSec / 1000.0,
                     std::vector<double>(LoadFrSuu[el], -1)};
    std::vector<double> shownAt(LoadFrSuu[el], -1);
    const double cpu0 = OwnCpuSeconds();
    const double xvfb0 = xvfb ? ProcessCpuSeconds(xvfb) : 0;
    const Clock::time_point t0 = Clock::now();
    SendMessage(MainWnd, WM_COMMAND, MakeWord(IDC_PLAY, BN_CLICKED), 0);
    clock.next = glPlayStartInEl + 1;
    uint32_t shownLast = LastShownIndex[el];
    while (glPlaying != 0) {
        RunMessagesFor(1);
        const double now = MsSince(t0);
        clock.Poll(now);
        if (LastShownIndex[el] == shownLast) continue;
        shownLast = LastShownIndex[el];
        if (shownLast < shownAt.size() && shownAt[shownLast] < 0) shownAt[shownLast] = now;
    }
    Result r;
    r.playMs = MsSince(t0);
    r.cpu = OwnCpuSeconds() - cpu0;
    r.xvfbCpu = xvfb ? ProcessCpuSeconds(xvfb) - xvfb0 : 0;
    std::vector<double> lateness;
    for (uint32_t n = glPlayStartInEl + 1; n < clock.next; ++n) {
        ++r.due;
        if (shownAt[n] < 0) {
            ++r.notShown;
            continue;
        }
        const double late = shownAt[n] - clock.heardAt[n];
        lateness.push_back(late);
        if (late <= kTickMs) ++r.withinTick;
        if (late > 2 * kTickMs) ++r.missedTick;
    }
    std::sort(lateness.begin(), lateness.end());
    if (!lateness.empty()) {
        r.medianLateMs = lateness[lateness.size() / 2];
        r.worstLateMs = lateness.back();
    }
    return r;
}

void PlayBench(int fps, int run, Backend backend, pid_t xvfb) {
    const std::string path = Recording(fps);
    const std::string work = Start(backend);
    if (path.empty() || work.empty()) {
        std::printf("play %d fps: cannot make or start\n", fps);
        return;
    }
    DropAndWait(path);
    const double load = LoadAverage();
    const Result r = Play(glNowElNum, xvfb);
    Stop(work);
    const double ff = FfmpegRealTimeCpu(path);
    std::printf("run %d %s play %d fps 1920x1080 h264: due=%d within_one_tick=%d (%.1f %%) missed_a_tick=%d "
                "not_shown=%d median_late_ms=%.1f worst_late_ms=%.1f play_ms=%.0f cpu_s=%.2f ffmpeg_re_cpu_s=%.2f ratio=%.2f "
                "xvfb_cpu_s=%.2f load=%.1f\n",
                run, xvfb ? "xvfb" : "headless", fps, r.due, r.withinTick, r.due ? 100.0 * r.withinTick / r.due : 0.0,
                r.missedTick, r.notShown, r.medianLateMs, r.worstLateMs, r.playMs, r.cpu, ff,
                ff > 0 ? r.cpu / ff : 0.0, r.xvfbCpu, load);
    std::fflush(stdout);
}

} // namespace

// The real backend starts once in a process: every playback has a process
// of its own, this program again with --one.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0) {
        const bool real = std::strcmp(argv[4], "real") == 0;
        PlayBench(std::atoi(argv[2]), std::atoi(argv[3]), real ? Backend::Real : Backend::Headless,
                  real ? pid_t(std::atoi(std::getenv("ZK_BENCH_XVFB"))) : 0);
        return 0;
    }
    int runs = 1;
    bool headless = false;
    std::vector<int> rates{30, 60};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) headless = true;
        else if (std::strcmp(argv[i], "--fps") == 0 && i + 1 < argc) rates = {std::atoi(argv[++i])};
        else runs = std::max(1, std::atoi(argv[i]));
    }
    const pid_t xvfb = headless ? 0 : StartXvfb();
    if (xvfb && !std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ZK_BENCH_XVFB", std::to_string(xvfb).c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (int run = 1; run <= runs; ++run) {
        for (int fps : rates) {
            const pid_t child = Spawn({self, "--one", std::to_string(fps), std::to_string(run), xvfb ? "real" : "headless"});
            if (child > 0) waitpid(child, nullptr, 0);
        }
    }
    if (xvfb) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
