// How fast the lossless writer makes "new.avi", against a plain copy of the
// source file (the disk's speed): bench_lossless_save [frames]
// The input, 1280x720 raw 32-bit frames, is made once and kept.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "export/export.h"
#include "media/media.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "project/project.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The frame count is part of the name, so each length keeps its own file. ffmpeg writes under a
// second name and only a finished file is renamed, so an interrupted run is not taken for a good
// input. Returns an empty string when ffmpeg fails.
std::string Input(int frames) {
    fs::create_directories("/tmp/zk-bench-lossless-inputs");
    std::string out = "/tmp/zk-bench-lossless-inputs/raw" + std::to_string(frames) + ".avi";
    if (fs::exists(out)) return out;
    // Still ends in .avi, since ffmpeg picks the container from the extension.
    std::string part = out + ".part.avi";
    std::string command = "ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=1280x720:rate=30 -frames:v " +
                          std::to_string(frames) + " -c:v rawvideo -pix_fmt bgra '" + part + "'";
    if (std::system(command.c_str()) != 0) return "";
    fs::rename(part, out);
    return out;
}

// Fills slot 0 of the Load tables; PlayList takes its frame count from there, so this has to
// succeed first.
bool OpenElement(const std::string& path) {
    if (AVIFileOpen(&LoadpAviFile[0], path, OF_READ_SHARE_DENY_WRITE) != AVIERR_OK) return false;
    if (AVIFileGetStream(LoadpAviFile[0], &LoadpAviVideo[0], streamtypeVIDEO, 0) != AVIERR_OK) return false;
    AviStreamInfo info;
    AVIStreamInfo(LoadpAviVideo[0], &info);
    LoadPath[0] = path;
    LoadFrSuu[0] = uint32_t(AVIStreamLength(LoadpAviVideo[0]));
    LoadWidth[0] = info.frame.right - info.frame.left;
    LoadHeight[0] = info.frame.bottom - info.frame.top;
    LoadedCount = 1;
    return true;
}

// Two segments, so the writer crosses a segment start too.
void PlayList() {
    uint32_t n = LoadFrSuu[0];
    glKukanSuu = 2;
    glMarkSuu = 3;
    glKukanElNum[0] = glKukanElNum[1] = 0;
    // The halves are swapped. With n = 301, segment 0 plays element frames 150 to 300 at list
    // positions 0 to 150, and segment 1 plays frames 0 to 149 from position 151; the last mark,
    // 301, is the end of the list.
    glKukanStartInEl[0] = n / 2;
    glKukanStartInEl[1] = 0;
    glMarkPLIndex[0] = 0;
    glMarkPLIndex[1] = n - n / 2;
    glMarkPLIndex[2] = n;
    glPlayListFrSuu = n;
}

} // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    std::string input = Input(frames);
    if (input.empty()) return 1;
    char tmpl[] = "/tmp/zk-bench-lossless-XXXXXX";
    // Relative names such as copy.avi land in this folder; the input's path is absolute, so it
    // still opens after the chdir.
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
    PlatformOptions options;
    options.backend = Backend::Headless;
    options.lockFolder = tmpl;
    PlatformInit(options);
    if (!AppStartup() || !OpenElement(input)) return 1;
    PlayList();
    auto t0 = Clock::now();
    AviStream* stream = LoadpAviVideo[0];
    AVISaveV(kTemplateFile, 1, &stream, nullptr);
    double templateMs = MsSince(t0);
    glAviHeaderBuf.assign(4000, 0);
    FILE* f = fopen(kTemplateFile, "rb");
    size_t got = f ? fread(glAviHeaderBuf.data(), 1, 4000, f) : 0;
    if (f) fclose(f);
    DeleteFilePath(kTemplateFile);
    glMoviPos = 2044;
    // 2044 + 4 = 2048: at least the four bytes at glMoviPos must have come from the template, not
    // from the zero fill.
    if (got < 2048) return 1;
    t0 = Clock::now();
    int ok = AviWriteNewAvi();
    double writeMs = MsSince(t0);
    // Both rates divide the source's size, so they compare directly: 1106 MB in 2000 ms gives 553
    // MB/s.
    double mb = double(fs::file_size(input)) / 1e6;
    std::printf("source %.0f MB, %d frames\n", mb, frames);
    std::printf("template (AVISaveV of the whole stream): %.0f ms\n", templateMs);
    std::printf("AviWriteNewAvi: %s, %.0f ms, %.0f MB/s, new.avi %llu bytes\n", ok ? "ok" : "FAILED", writeMs,
                mb / writeMs * 1000, static_cast<unsigned long long>(TrueVideoSize));
    t0 = Clock::now();
    fs::copy_file(input, "copy.avi");
    double copyMs = MsSince(t0);
    std::printf("plain copy: %.0f ms, %.0f MB/s\n", copyMs, mb / copyMs * 1000);
    // Buffered output would otherwise appear after ffmpeg's messages when stdout is a file or
    // pipe.
    std::fflush(stdout);
    int decoded = std::system("ffmpeg -nostdin -v error -i new.avi -f null -");
    std::printf("ffmpeg decode of new.avi: exit %d (its complaints, if any, above)\n", decoded);
    if (chdir("/") != 0) return 1;
    fs::remove_all(tmpl);
    return ok ? 0 : 1;
}
