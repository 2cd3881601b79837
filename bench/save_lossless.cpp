// Save benchmarks: the lossless save of a ~1 GB recording with sound and one
// segment removed, against `cp` of the file and against ffmpeg's stream copy
// of the same cut; and a save that re-encodes one GOP against the lossless
// save of the same project.  Files live in /tmp and are removed at the end.
//   bench_save_lossless [SECONDS] [lossless]
// SECONDS sets the recording's length (default 185, about 1 GB); `lossless`
// runs only the lossless save, for a profiler.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kFps = 30;
constexpr int32_t kGop = 30;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double TimedShell(const std::string& command) {
    Clock::time_point t0 = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return SecondsSince(t0);
}

// Noisy frames keep every frame large, as a busy screen recording is.
bool MakeRecording(const std::string& path, int32_t seconds) {
    std::string command = "ffmpeg -nostdin -y -v error -f lavfi -i 'testsrc2=s=640x480:r=" + std::to_string(kFps) +
                          ",noise=alls=12:allf=t' -f lavfi -i 'sine=f=440:r=44100' -t " + std::to_string(seconds) +
                          " -c:v mpeg4 -vtag XVID -q:v 2 -g " + std::to_string(kGop) +
                          " -c:a pcm_s16le -ac 2 -avoid_negative_ts disabled '" + path + "'";
    return std::system(command.c_str()) == 0;
}

struct Run {
    std::string work;
    std::string desktop;
};

Run Start(const std::string& root, const char* name) {
    Run r;
    r.work = root + "/" + name;
    r.desktop = r.work + "/Desktop";
    fs::create_directories(r.desktop);
    if (chdir(r.work.c_str()) != 0) return {};
    PlatformOptions o;
    o.backend = Backend::Headless;
    o.lockFolder = r.work;
    o.desktopFolder = r.desktop;
    PlatformInit(o);
    if (!AppStartup()) return {};
    PumpMessages();
    return r;
}

void Stop() {
    if (MainWnd) DestroyWindow(MainWnd);
    if (HozonWnd) DestroyWindow(HozonWnd);
    MainWnd = 0;
    HozonWnd = 0;
    PlatformShutdown();
}

// Drops the recording, removes frames [from, to) and presses "保存";
// returns the seconds the save took, -1 when it wrote nothing.
double SaveWithout(const std::string& root, const char* name, const std::string& source, uint32_t from, uint32_t to) {
    Run r = Start(root, name);
    if (r.work.empty()) return -1;
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {source}, Point{700, 200}), 0);
    PumpMessages();
    for (uint32_t at : {from, to}) {
        GoToPlayListIndex(at);
        KukanCut();
    }
    GoToPlayListIndex(from);
    KukanDelete();
    PumpMessages();
    Clock::time_point t0 = Clock::now();
    ClickControl(GetDlgItem(MainWnd, 1018));
    PumpMessages();
    double seconds = SecondsSince(t0);
    Stop();
    bool wrote = false;
    for (const fs::directory_entry& e : fs::directory_iterator(r.desktop)) wrote |= e.path().extension() == ".avi";
    return wrote ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    int32_t seconds = argc > 1 ? std::atoi(argv[1]) : 185;
    bool losslessOnly = argc > 2 && std::string(argv[2]) == "lossless";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char tmpl[] = "/tmp/zk-bench-save-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    const std::string source = root + "/recording.avi";
    if (!MakeRecording(source, seconds)) return 1;
    const double mb = double(fs::file_size(source)) / 1e6;
    // Remove a middle third that starts and ends on key frames.
    const uint32_t frames = uint32_t(seconds * kFps);
    const uint32_t from = frames / 3 / kGop * kGop, to = 2 * frames / 3 / kGop * kGop;

    double lossless = SaveWithout(root, "lossless", source, from, to);
    std::printf("lossless save of %.0f MB, frames %u..%u removed: %.2f s (%.0f MB/s of source)\n", mb, from, to,
                lossless, mb / lossless);
    if (!losslessOnly) {
        double cp = TimedShell("cp '" + source + "' '" + root + "/copy.avi'");
        std::ofstream(root + "/cut.txt") << "file '" << source << "'\noutpoint " << double(from) / kFps << "\nfile '"
                                         << source << "'\ninpoint " << double(to) / kFps << "\n";
        double ff = TimedShell("ffmpeg -nostdin -y -v error -f concat -safe 0 -i '" + root + "/cut.txt' -c copy '" +
                               root + "/ffmpeg_cut.avi'");
        // The same project, but the kept part after the cut starts 5 frames into a GOP.
        double oneGop = SaveWithout(root, "one_gop", source, from, to + 5);
        std::printf("cp of the file: %.2f s; ffmpeg -c copy of the same cut (concat inpoint/outpoint): %.2f s\n", cp,
                    ff);
        std::printf("save re-encoding one GOP (%d frames): %.2f s\n", kGop - 5, oneGop);
        std::printf("ratios: lossless/cp %.2f, lossless/ffmpeg %.2f, one-GOP/lossless %.2f\n", lossless / cp,
                    lossless / ff, oneGop / lossless);
    }
    fs::remove_all(root);
    return 0;
}
