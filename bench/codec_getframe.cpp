// Frame getter speed: sequential AVIStreamGetFrame against ffmpeg's own
// decode of the same file (to nothing, and to 32-bit BGRA as we do), and the
// chunks one random access feeds.
//   bench_codec_getframe [FILE.avi ...]
// Default: 720p clips made with ffmpeg in five codecs, 1080p clips in x264,
// MJPEG and Ut Video, the screen codecs (ffmpeg's encoders, and our fixture
// maker's key frames for the ones only we encode), and the TSCC sample with a
// six-fold cut of it (ffmpeg's start-up would otherwise weigh as much as its
// decoding; the ratio with ffmpeg's start-up subtracted is printed too).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/avi.h"
#include "platform/avi/codec.h"

namespace {

constexpr int kRounds = 5;
constexpr int kJumps = 50;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The command that writes one clip: ffmpeg's encoder, or our fixture maker for
// the screen codecs only we encode.
struct Clip {
    const char* name;
    const char* size;
    const char* codec;
    bool fixture;
    // Codecs that decode 300 frames in less time than ffmpeg takes to start
    // are measured on this many copies one after the other.
    int copies = 1;
};

// The fixture maker of the same build: tools/ beside bench/.
std::string FixtureMaker() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string self(exe, size_t(std::max<ssize_t>(n, 0)));
    return self.substr(0, self.rfind('/') + 1) + "../tools/zk-fixture";
}

std::string ClipCommand(const Clip& c, const std::string& path) {
    if (c.fixture) {
        std::string cmd = "'";
        cmd += FixtureMaker();
        return cmd + "' --out '" + path + "' --codec " + c.codec + " --size " + c.size + " --frames 300 --fps 30";
    }
    return "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::string(c.size) + ":rate=30 -frames:v 300 " +
           c.codec + " '" + path + "'";
}

// `copies` times the sample one after the other, its chunks as they are.
bool MakeCut(const std::string& sample, const std::string& path, int copies) {
    const std::string list = path + ".txt";
    FILE* f = fopen(list.c_str(), "w");
    if (!f) return false;
    for (int i = 0; i < copies; ++i) fprintf(f, "file '%s'\n", sample.c_str());
    fclose(f);
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list + "' -map 0:v -c copy '" + path + "'";
    const bool made = system(cmd.c_str()) == 0;
    remove(list.c_str());
    return made;
}

// Every clip at once (Cinepak's encoder alone takes a while); the ones made
// are kept in order.
void MakeClips(const std::string& dir, const std::vector<Clip>& clips, std::vector<std::string>& files) {
    std::string script;
    for (const Clip& c : clips) {
        const std::string path = "'" + dir + "/" + c.name + "'";
        script += "(rm -f " + path + "; " + ClipCommand(c, dir + "/" + c.name) + " || rm -f " + path + ") & ";
    }
    system((script + "wait").c_str());
    for (const Clip& c : clips) {
        const std::string path = dir + "/" + c.name;
        if (access(path.c_str(), R_OK) != 0) continue;
        const std::string copies = path + ".x" + std::to_string(c.copies) + ".avi";
        if (c.copies == 1) files.push_back(path);
        else if (MakeCut(path, copies, c.copies)) files.push_back(copies);
    }
}

std::string SamplesDir() {
    const char* env = getenv("ZK_SAMPLES");
    return env && *env ? env : ZK_SAMPLES_DEFAULT;
}

void Measure(const std::string& path) {
    AviStream* stream = nullptr;
    if (AVIStreamOpenFromFile(&stream, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) {
        printf("%s: cannot open\n", path.c_str());
        return;
    }
    const int32_t start = AVIStreamStart(stream);
    const int32_t length = AVIStreamLength(stream);
    AviGetFrame* g = AVIStreamGetFrameOpen(stream, 1);
    if (!g) {
        printf("%s: no decoder\n", path.c_str());
        AVIStreamRelease(stream);
        return;
    }
    // The machine is shared: each side's best of a few alternating rounds.
    double ours = 1e9;
    double theirs = 1e9;
    double theirsBgra = 1e9;
    double startup = 1e9;
    int32_t decoded = 0;
    int rc = 0;
    int rcBgra = 0;
    const std::string cmd = "ffmpeg -nostdin -v error -i '" + path + "' -f null - >/dev/null 2>&1";
    const std::string cmdBgra = "ffmpeg -nostdin -v error -i '" + path + "' -pix_fmt bgra -f null - >/dev/null 2>&1";
    // ffmpeg's start-up and first picture, which our getter has behind it
    // when it is opened (on one thread: frame threads would decode a few more).
    const std::string cmdStart =
        "ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -frames:v 1 -f null - >/dev/null 2>&1";
    AviGetFramePlayback(g, true);
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        decoded = 0;
        for (int32_t i = 0; i < length; ++i) decoded += AVIStreamGetFrame(g, start + i) ? 1 : 0;
        ours = std::min(ours, Seconds(t0));
        t0 = std::chrono::steady_clock::now();
        rc = system(cmd.c_str());
        theirs = std::min(theirs, Seconds(t0));
        t0 = std::chrono::steady_clock::now();
        rcBgra = system(cmdBgra.c_str());
        theirsBgra = std::min(theirsBgra, Seconds(t0));
        t0 = std::chrono::steady_clock::now();
        system(cmdStart.c_str());
        startup = std::min(startup, Seconds(t0));
    }

    // Random access: chunks fed per jump against the longest GOP.
    int32_t longestGop = 0;
    for (int32_t k = start; k >= 0 && k < start + length;) {
        const int32_t next = AVIStreamFindSample(stream, k + 1, FIND_NEXT_KEY);
        const int32_t end = next < 0 ? start + length : next;
        longestGop = std::max(longestGop, end - k);
        if (next <= k) break;
        k = next;
    }
    AviGetFramePlayback(g, false);
    std::mt19937 rng(7);
    uint64_t worst = 0;
    const auto jumpStart = std::chrono::steady_clock::now();
    for (int j = 0; j < kJumps; ++j) {
        const int32_t pos = start + int32_t(rng() % uint32_t(length));
        const uint64_t before = AviGetFrameChunksFed(g);
        AVIStreamGetFrame(g, pos);
        worst = std::max(worst, AviGetFrameChunksFed(g) - before);
    }
    const double jumpTime = Seconds(jumpStart) / kJumps;
    printf("%s\n  frames %d (decoded %d), best of %d rounds\n  sequential getframe %.3f s = %.1f fps\n"
           "  ffmpeg -f null     %.3f s = %.1f fps (rc %d)\n"
           "  ffmpeg -pix_fmt bgra -f null %.3f s = %.1f fps (rc %d)\n"
           "  ffmpeg start-up (one frame) %.3f s\n"
           "  speed ratio %.2f (against -f null), %.2f (start-up subtracted), %.2f (against -pix_fmt bgra)\n"
           "  random access: at most %llu chunks fed per jump, longest GOP %d, %.2f ms per jump\n",
           path.c_str(), length, decoded, kRounds, ours, length / ours, theirs, length / theirs, rc, theirsBgra,
           length / theirsBgra, rcBgra, startup, theirs / ours, (theirs - startup) / ours, theirsBgra / ours, static_cast<unsigned long long>(worst),
           longestGop, jumpTime * 1000);
    AVIStreamGetFrameClose(g);
    AVIStreamRelease(stream);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        const std::string dir = "/tmp/zk_bench_codec";
        system(("mkdir -p " + dir).c_str());
        const std::vector<Clip> clips = {
            {"x264.avi", "1280x720", "-c:v libx264 -g 60 -pix_fmt yuv420p", false},
            {"mjpeg.avi", "1280x720", "-c:v mjpeg -q:v 3", false},
            {"utvideo.avi", "1280x720", "-c:v utvideo -pix_fmt yuv420p", false},
            {"xvid.avi", "1280x720", "-c:v mpeg4 -vtag XVID -g 60 -bf 2 -q:v 3", false},
            {"huffyuv.avi", "1280x720", "-c:v huffyuv -pix_fmt yuv422p", false},
            {"x264_1080p.avi", "1920x1080", "-c:v libx264 -g 60 -pix_fmt yuv420p", false},
            {"mjpeg_1080p.avi", "1920x1080", "-c:v mjpeg -q:v 3", false},
            {"utvideo_1080p.avi", "1920x1080", "-c:v utvideo -pix_fmt yuv420p", false},
            // Screen codecs.
            {"zmbv8.avi", "1280x720", "-c:v zmbv -pix_fmt pal8 -keyint_min 300", false},
            {"zmbv16.avi", "1280x720", "-c:v zmbv -pix_fmt rgb565le -keyint_min 300", false},
            {"zmbv32.avi", "1280x720", "-c:v zmbv -pix_fmt bgr0 -keyint_min 300", false},
            {"msvideo1.avi", "1280x720", "-c:v msvideo1", false, 4},
            {"cinepak.avi", "320x240", "-c:v cinepak", false, 20},
            {"ffv1.avi", "1280x720", "-c:v ffv1", false},
            {"lcl_zlib.avi", "1280x720", "-c:v zlib", false},
            {"png.avi", "1280x720", "-c:v png", false},
            {"fixture_tscc.avi", "1280x720", "tscc", true},
            {"fixture_mrle.avi", "640x360", "mrle", true, 4},
            {"fixture_cscd.avi", "1280x720", "CSCD", true},
        };
        MakeClips(dir, clips, files);
        const std::string tscc = SamplesDir() + "/tscc_oneminute.avi";
        if (FILE* f = fopen(tscc.c_str(), "rb")) {
            fclose(f);
            files.push_back(tscc);
            const std::string cut = dir + "/tscc_six.avi";
            if (MakeCut(tscc, cut, 6)) files.push_back(cut);
        }
    }
    // The clips just written are not flushed to disk while they are measured.
    sync();
    for (const auto& f : files) Measure(f);
    return 0;
}
