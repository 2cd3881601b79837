// The whole program, start to exit, on a one-hour 1280x720 H.264 recording
// (GOP 300) with 44.1 kHz stereo PCM, beside `cp` and ffmpeg doing the same
// work in the same run.  Each row is one run of zelkamedit-batch: seconds,
// bytes it wrote (its and its children's getrusage) and its peak resident
// memory, with the anchor's figures and the ratio.
//   bench_whole_process [RECORDING]
// Without RECORDING the recording is made once in /tmp/zk-bench-whole and
// kept.  The last row loads an eight-hour recording with 5.5 GB of PCM.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/avi.h"
#include "tests/support/long_recording.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kInputs = "/tmp/zk-bench-whole";
constexpr int kGop = 300;
constexpr int kFps = 30;

struct Usage {
    double seconds = 0;
    double cpu = 0;
    uint64_t written = 0;  // bytes
    uint64_t peakKiB = 0;
    bool ok = false;
};

// Runs `command` through the shell and measures it with its children.
Usage Measure(const std::string& command) {
    Usage u;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    u.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    u.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.written = uint64_t(ru.ru_oublock) * 512;
    u.peakKiB = uint64_t(ru.ru_maxrss);
    u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!u.ok) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
    return u;
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

// Screen-like frames: a still test card whose counter and clock change.
// Five minutes are encoded and joined twelve times by stream copy: every
// piece starts on a key frame, so the GOPs stay 300 frames long.
std::string MakeHour() {
    fs::create_directories(kInputs);
    const std::string out = std::string(kInputs) + "/hour.avi";
    if (fs::exists(out)) return out;
    const std::string piece = std::string(kInputs) + "/piece.avi", list = std::string(kInputs) + "/pieces.txt";
    const std::string encode = "ffmpeg -nostdin -y -v error -f lavfi -i 'testsrc=s=1280x720:r=" +
                               std::to_string(kFps) + "' -f lavfi -i 'sine=f=440:r=44100' -t 300 -c:v libx264 "
                               "-preset veryfast -g " + std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) +
                               " -sc_threshold 0 -bf 0 -pix_fmt yuv420p -c:a pcm_s16le -ac 2 " + Q(piece);
    std::string files;
    for (int i = 0; i < 12; ++i) files += "file '" + piece + "'\n";
    const std::string join = "printf \"" + files + "\" > " + Q(list) +
                             " && ffmpeg -nostdin -y -v error -f concat -safe 0 -i " + Q(list) + " -c copy " +
                             Q(out + ".part.avi");
    std::printf("making the one-hour recording (once) ...\n");
    std::fflush(stdout);
    if (std::system(encode.c_str()) != 0 || std::system(join.c_str()) != 0) return "";
    fs::rename(out + ".part.avi", out);
    fs::remove(piece);
    fs::remove(list);
    return out;
}

struct Env {
    std::string batch;
    std::string work;
    std::string desk;
};

void Fresh(const Env& e) {
    fs::remove_all(e.work);
    fs::remove_all(e.desk);
    fs::create_directories(e.desk);
}

// The program's standard output goes to `out` ("" = nowhere).
Usage Ours(const Env& e, const std::string& words, const std::string& out = "") {
    Fresh(e);
    const std::string cmd = "sync; " + Q(e.batch) + " --workdir " + Q(e.work) + " --desktop " + Q(e.desk) +
                            " --answer yes " + words + " >" + (out.empty() ? "/dev/null" : Q(out)) + " 2>" +
                            Q(e.work + ".log") + "; sync";
    return Measure(cmd);
}

// The number after "key": in the text of `path`.
std::string JsonNumber(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return "?";
    const size_t from = at + key.size() + 3;
    return text.substr(from, text.find_first_not_of("0123456789", from) - from);
}

Usage Anchor(const std::string& command) { return Measure("sync; " + command + " >/dev/null 2>&1; sync"); }

void Row(const char* work, const Usage& ours, const char* anchorName, const Usage& anchor) {
    std::printf("| %s | %.2f s, cpu %.2f s, %.2f GB written, %llu MiB peak%s | %s %.2f s, cpu %.2f s, %.2f GB, %llu MiB"
                " | %.2f x time, %.2f x cpu, %.2f x bytes, %.1f x memory |\n",
                work, ours.seconds, ours.cpu, ours.written / 1e9, (unsigned long long)(ours.peakKiB / 1024),
                ours.ok ? "" : " (failed)", anchorName, anchor.seconds, anchor.cpu, anchor.written / 1e9,
                (unsigned long long)(anchor.peakKiB / 1024), ours.seconds / anchor.seconds,
                anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0.0, anchor.written ? double(ours.written) / anchor.written : 0.0,
                anchor.peakKiB ? double(ours.peakKiB) / anchor.peakKiB : 0.0);
    std::fflush(stdout);
}

std::string Drop(const std::string& path) { return "click 1009 -- drop 700 200 " + Q(path) + " -- "; }
std::string JumpCut(int frame) {
    return "type 1028 " + std::to_string(frame) + " -- click 1029 -- click 1000 -- ";
}
// Deletes the first segment: back to frame 0, then the delete button.
std::string DeleteFirst() { return "type 1028 0 -- click 1029 -- click 1055 -- "; }

// Bytes of chunks [from, to) of the file's video stream.
uint64_t ChunkBytes(const std::string& path, int32_t from, int32_t to) {
    AviStream* video = nullptr;
    if (AVIStreamOpenFromFile(&video, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return 0;
    uint64_t n = 0;
    for (int32_t i = from; i < to; ++i) {
        int32_t bytes = 0;
        if (AVIStreamRead(video, i, 1, nullptr, 0, &bytes, nullptr) == 0) n += uint64_t(std::max(bytes, 0));
    }
    AVIStreamRelease(video);
    return n;
}

// The lowest PSNR of the re-encoded pictures, as the completion box told it.
std::string LowestPsnr(const std::string& log) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "最低 PSNR ";
    const size_t at = text.find(mark);
    if (at == std::string::npos) return "?";
    const size_t from = at + mark.size();
    return text.substr(from, text.find_first_not_of("0123456789.", from) - from);
}

// The saved file's head (its frames before the first copied key frame)
// against the source's bytes per frame over the GOP it stands in.
void HeadRow(const std::string& src, const std::string& saved, int32_t key, int32_t cut, const std::string& log) {
    const int32_t head = key + kGop - cut;
    const double ours = double(ChunkBytes(saved, 0, head)) / head;
    const double theirs = double(ChunkBytes(src, key, key + kGop)) / kGop;
    std::printf("| re-encoded head (%d frames) | %.0f B per frame, lowest PSNR %s dB | source's GOP %.0f B per frame |"
                " %.2f x bytes |\n",
                head, ours, LowestPsnr(log).c_str(), theirs, theirs > 0 ? ours / theirs : 0.0);
}

std::string SavedFile(const std::string& dir) {
    for (const auto& f : fs::directory_iterator(dir))
        if (f.path().extension() == ".avi") return f.path().string();
    return "";
}

uint64_t DirBytes(const std::string& dir) {
    uint64_t n = 0;
    for (const auto& f : fs::directory_iterator(dir)) n += f.file_size();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const std::string self = fs::canonical("/proc/self/exe").parent_path().parent_path().string();
    // Folders of this run's own: other runs may share the machine and the recording.
    const std::string run = std::to_string(getpid());
    Env e{self + "/tools/zelkamedit-batch", "/tmp/zk-bench-whole-work-" + run, "/tmp/zk-bench-whole-desk-" + run};
    const std::string src = argc > 1 ? fs::absolute(argv[1]).string() : MakeHour();
    if (src.empty()) return 1;
    const std::string tmp = std::string(kInputs) + "/out-" + run;
    fs::create_directories(tmp);
    const double sizeGb = double(fs::file_size(src)) / 1e9;
    std::printf("recording %s, %.2f GB\n\n| work | ours | anchor | ratio |\n|---|---|---|---|\n", src.c_str(), sizeGb);

    const int keyCut = 1200 * kFps;  // 20 min, on a key frame
    const double keySeconds = double(keyCut) / kFps;
    const Usage cp = Anchor("cp " + Q(src) + " " + Q(tmp + "/cp.avi"));
    const Usage keySave = Ours(e, Drop(src) + JumpCut(keyCut) + DeleteFirst() + "click 1018");
    const uint64_t keyOut = DirBytes(e.desk);
    Row("key-frame cut, first segment deleted, saved", keySave, "cp", cp);
    const Usage ffCopy = Anchor("ffmpeg -nostdin -y -v error -ss " + std::to_string(keySeconds) + " -i " + Q(src) +
                                " -map 0 -c copy " + Q(tmp + "/ff.avi"));
    Row("  (same)", keySave, "ffmpeg -ss -c copy", ffCopy);
    std::printf("| bytes written for the key-frame save | %.2f GB | output %.2f GB | %.2f x |\n", keySave.written / 1e9,
                keyOut / 1e9, keyOut ? double(keySave.written) / keyOut : 0.0);
    // The check of the output is part of every save; without it, the save alone.
    const Usage unchecked = Ours(e, "--no-verify " + Drop(src) + JumpCut(keyCut) + DeleteFirst() + "click 1018");
    Row("key-frame cut, its check of the output (vs the save unchecked)", keySave, "--no-verify", unchecked);

    const int midCut = keyCut + kGop / 2;
    const double midSeconds = double(midCut) / kFps, nextKey = double(keyCut + kGop) / kFps;
    const Usage midSave = Ours(e, Drop(src) + JumpCut(midCut) + DeleteFirst() + "click 1018");
    HeadRow(src, SavedFile(e.desk), keyCut, midCut, e.work + ".log");
    const std::string list = tmp + "/list.txt";
    const Usage ffMid = Anchor(
        "ffmpeg -nostdin -y -v error -ss " + std::to_string(midSeconds) + " -i " + Q(src) + " -t " +
        std::to_string(nextKey - midSeconds) + " -c:v libx264 -preset veryfast -c:a copy " + Q(tmp + "/head.avi") +
        " && ffmpeg -nostdin -y -v error -ss " + std::to_string(nextKey) + " -i " + Q(src) + " -c copy " +
        Q(tmp + "/rest.avi") + " && printf \"file '%s'\\nfile '%s'\\n\" " + Q(tmp + "/head.avi") + " " +
        Q(tmp + "/rest.avi") + " > " + Q(list) + " && ffmpeg -nostdin -y -v error -f concat -safe 0 -i " + Q(list) +
        " -c copy " + Q(tmp + "/mid.avi"));
    Row("cut off a key frame (one GOP re-encoded)", midSave, "ffmpeg head veryfast + copy + concat", ffMid);

    const Usage whole = Ours(e, Drop(src) + "click 1018");
    Row("whole file kept, saved", whole, "cp", cp);

    const Usage mute = Ours(e, Drop(src) + "click 1048");
    const Usage ffMute = Anchor("ffmpeg -nostdin -y -v error -i " + Q(src) + " -map 0:v -c copy " + Q(tmp + "/mute.avi"));
    Row("mute", mute, "ffmpeg -an -c copy", ffMute);
    const Usage split = Ours(e, Drop(src) + "click 1019");
    const Usage ffSplit = Anchor("ffmpeg -nostdin -y -v error -i " + Q(src) + " -map 0:v -c copy " +
                                 Q(tmp + "/v.avi") + " -map 0:a -c copy " + Q(tmp + "/a.wav"));
    Row("split into video + WAV", split, "ffmpeg -c copy to two files", ffSplit);

    std::string fifty;
    for (int i = 0; i < 50; ++i) {
        const std::string link = tmp + "/copy" + std::to_string(i) + ".avi";
        fs::remove(link);
        fs::create_hard_link(src, link);
        fifty += " " + Q(link);
    }
    const Usage drop50 = Ours(e, "click 1009 -- drop 700 200" + fifty + " -- close");
    const Usage ffProbe = Anchor("ffmpeg -nostdin -v error -i " + Q(src) + " -t 1 -f null -");
    Row("50 one-hour files dropped", drop50, "ffmpeg reading one", ffProbe);

    const std::string eight = std::string(kInputs) + "/eight.avi";
    if (!fs::exists(eight)) long_recording::MakeLongRecording(eight, 8);
    const std::string state = tmp + "/state.json";
    const Usage load8 = Ours(e, Drop(eight) + "state -- close", state);
    std::printf("| eight hours, 5.5 GB of PCM, dropped | %.2f s, %llu MiB peak, LoadWaveSize %s%s | | |\n",
                load8.seconds, (unsigned long long)(load8.peakKiB / 1024), JsonNumber(state, "LoadWaveSize").c_str(),
                load8.ok ? "" : " (failed)");
    fs::remove_all(tmp);
    fs::remove_all(e.work);
    fs::remove_all(e.desk);
    return 0;
}
