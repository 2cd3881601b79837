// Save benchmarks: the lossless save of a ~1 GB recording with sound and one
// segment removed, against `cp` of the file and against ffmpeg's stream copy
// of the same cut; a save that re-encodes one GOP against the lossless save
// of the same project; and a long TSCC recording cut inside a GOP against the
// same cut moved to the key frame before it.  Files live in /tmp and are
// removed at the end.
//   bench_save_lossless [SECONDS] [lossless|tscc]
// SECONDS sets the recording's length (default 185, about 1 GB); `lossless`
// runs only the lossless save, for a profiler; `tscc` only the TSCC cuts.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "platform/avi.h"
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
// returns the seconds the save took, -1 when it wrote nothing.  With
// `routineOnly` the save routine alone is timed, without the box and the
// shutdown that follow it.
double SaveWithout(const std::string& root, const char* name, const std::string& source, uint32_t from, uint32_t to,
                   bool routineOnly = false) {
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
    if (routineOnly) {
        if (HozonSakiCheck()) AviHozon();
    } else {
        ClickControl(GetDlgItem(MainWnd, 1018));
        PumpMessages();
    }
    double seconds = SecondsSince(t0);
    Stop();
    bool wrote = false;
    for (const fs::directory_entry& e : fs::directory_iterator(r.desktop)) wrote |= e.path().extension() == ".avi";
    return wrote ? seconds : -1;
}

// A stream of `path` with its header and format block; nullptr when there is none.
AviStream* OpenStream(const std::string& path, uint32_t type, AviStreamInfo& info, std::vector<uint8_t>& format) {
    AviStream* s = nullptr;
    if (AVIStreamOpenFromFile(&s, path, type, 0, OF_READ_SHARE_DENY_WRITE) != 0) return nullptr;
    int32_t size = 0;
    AVIStreamInfo(s, &info);
    AVIStreamReadFormat(s, 0, nullptr, &size);
    format.resize(size_t(std::max(size, 0)));
    AVIStreamReadFormat(s, 0, format.data(), &size);
    return s;
}

AviStream* CreateStream(AviFile* file, const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    AviStream* s = nullptr;
    if (AVIFileCreateStream(file, &s, &info) != 0) return nullptr;
    AVIStreamSetFormat(s, 0, format.data(), int32_t(format.size()));
    return s;
}

// Reads samples [first, first + count) of `in` and appends them to `out`.
bool CopyChunk(AviStream* in, int32_t first, int32_t count, AviStream* out, bool key, std::vector<uint8_t>& data) {
    int32_t bytes = 0;
    if (AVIStreamRead(in, first, count, nullptr, 0, &bytes, nullptr) != 0) return false;
    data.resize(size_t(std::max(bytes, 1)));
    if (AVIStreamRead(in, first, count, data.data(), bytes, &bytes, nullptr) != 0) return false;
    return AVIStreamWrite(out, AVIStreamLength(out), count, data.data(), bytes, key ? AVIIF_KEYFRAME : 0, nullptr,
                          nullptr) == 0;
}

// The real TSCC recording with its sound over and over, a second of sound
// after each second of frames, and a key frame only at every fourth of its
// own: one every 19 s, as long recordings have them.  The number of frames
// written, 0 on failure.
int32_t MakeTsccRecording(const std::string& sample, const std::string& path, int32_t repeats) {
    AviStreamInfo videoInfo, soundInfo;
    std::vector<uint8_t> videoFormat, soundFormat;
    AviStream* video = OpenStream(sample, streamtypeVIDEO, videoInfo, videoFormat);
    AviStream* sound = OpenStream(sample, streamtypeAUDIO, soundInfo, soundFormat);
    AviFile* file = nullptr;
    bool ok = video && sound && AVIFileOpen(&file, path, OF_WRITE_CREATE) == 0;
    AviStream* videoOut = ok ? CreateStream(file, videoInfo, videoFormat) : nullptr;
    AviStream* soundOut = ok ? CreateStream(file, soundInfo, soundFormat) : nullptr;
    ok = videoOut && soundOut;
    const int32_t frames = ok ? AVIStreamLength(video) : 0, samples = ok ? AVIStreamLength(sound) : 0;
    const int32_t fps = int32_t(videoInfo.rate / std::max(videoInfo.scale, 1u));
    int32_t keys = 0;
    std::vector<uint8_t> data;
    for (int32_t r = 0; ok && r < repeats; ++r)
        for (int32_t i = 0; ok && i < frames; ++i) {
            const bool key = AVIStreamFindSample(video, i, FIND_KEY) == i && keys++ % 4 == 0;
            ok = CopyChunk(video, i, 1, videoOut, key, data);
            if (!ok || ((i + 1) % fps != 0 && i + 1 != frames)) continue;
            const int32_t from = int32_t(int64_t(i + 1 - (i % fps + 1)) * samples / frames);
            const int32_t to = int32_t(int64_t(i + 1) * samples / frames);
            ok = to <= from || CopyChunk(sound, from, to - from, soundOut, true, data);
        }
    for (AviStream* s : {videoOut, soundOut, video, sound})
        if (s) AVIStreamRelease(s);
    if (file) AVIFileRelease(file);
    return ok ? repeats * frames : 0;
}

// The kept part starts at a frame 150 frames into a GOP, and at that GOP's key frame.
void TsccCuts(const std::string& root) {
    const char* samples = getenv("ZK_SAMPLES");
    const std::string sample = std::string(samples ? samples : ZK_SAMPLES_DEFAULT) + "/tscc_oneminute.avi";
    const std::string source = root + "/tscc_recording.avi";
    const int32_t frames = fs::exists(sample) ? MakeTsccRecording(sample, source, 60) : 0;
    if (frames == 0) {
        std::printf("tscc: no sample recording, skipped\n");
        return;
    }
    AviStream* video = nullptr;
    AVIStreamOpenFromFile(&video, source, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE);
    const uint32_t key = uint32_t(AVIStreamFindSample(video, frames / 2, FIND_PREV_KEY));
    const uint32_t gop = uint32_t(AVIStreamFindSample(video, int32_t(key) + 1, FIND_NEXT_KEY)) - key;
    AVIStreamRelease(video);
    const double mb = double(fs::file_size(source)) / 1e6;
    std::printf("tscc recording of %d frames (%.0f MB, GOP of %u frames): frames before %u removed, and before %u "
                "(150 into the GOP)\n",
                frames, mb, gop, key, key + 150);
    // Short saves on a shared machine: several, taken in turn.
    for (const bool routineOnly : {false, true}) {
        std::vector<double> atKey, midGop;
        for (int run = 0; run < 11; ++run) {
            const std::string n = std::to_string(run) + (routineOnly ? "r" : "");
            atKey.push_back(SaveWithout(root, ("tscc_key" + n).c_str(), source, 0, key, routineOnly));
            midGop.push_back(SaveWithout(root, ("tscc_mid_gop" + n).c_str(), source, 0, key + 150, routineOnly));
        }
        std::sort(atKey.begin(), atKey.end());
        std::sort(midGop.begin(), midGop.end());
        const double k = atKey[atKey.size() / 2], m = midGop[midGop.size() / 2];
        std::printf("  %s, median of %zu: at the key %.3f s, mid-GOP %.3f s, ratio %.2f (fastest %.3f s, %.3f s, "
                    "ratio %.2f)\n",
                    routineOnly ? "save routine alone" : "click to shutdown", atKey.size(), k, m, m / k, atKey[0],
                    midGop[0], midGop[0] / atKey[0]);
    }
}

} // namespace

int main(int argc, char** argv) {
    int32_t seconds = argc > 1 ? std::atoi(argv[1]) : 185;
    bool losslessOnly = argc > 2 && std::string(argv[2]) == "lossless";
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char tmpl[] = "/tmp/zk-bench-save-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string root = tmpl;
    if (argc > 2 && std::string(argv[2]) == "tscc") {
        TsccCuts(root);
        fs::remove_all(root);
        return 0;
    }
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
        TsccCuts(root);
    }
    fs::remove_all(root);
    return 0;
}
