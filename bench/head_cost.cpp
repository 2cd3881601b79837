// Re-encoded heads, as a save off a key frame makes them: bytes per frame
// against the source's own average over that GOP, PSNR against the decoded
// source (lowest and mean), and the time to encode them beside ffmpeg
// encoding the same frames, for H.264, MPEG-4 and MJPEG recordings.
//   bench_head_cost [FILE.avi CUT ...]
// Without files: screen-like 720p recordings made once in /tmp/zk-bench-heads
// (a text window that scrolls, a clock), cut half-way into a 300-frame GOP,
// and the one-hour recording of bench_whole_process when it is there.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/avi.h"

namespace fs = std::filesystem;

namespace {

// main creates this folder before anything is written to it. The clips and their text stay here
// for later runs.
const char* const kDir = "/tmp/zk-bench-heads";
// Sets the key distance of the H.264 and MPEG-4 clips and the default cut, 300 + 150 = 450. Half
// of it is the head length for all-key streams.
constexpr int32_t kGop = 300;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Quotes a path for the shell; the string itself must not hold a single quote.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// A desktop: a window of text that starts scrolling half-way, a title that
// counts, a clock.  20 s at 30 fps.
std::string ScreenClip(const std::string& name, const std::string& codec) {
    // An existing clip is reused by name alone, so after changing the graph or the codec options
    // delete the old file. An empty result means the clip could not be made, and main skips it.
    const std::string path = std::string(kDir) + "/" + name;
    if (fs::exists(path)) return path;
    const std::string font = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    const std::string text = std::string(kDir) + "/text.txt";
    if (!fs::exists(text)) {
        FILE* f = fopen(text.c_str(), "w");
        if (!f) return "";
        for (int i = 0; i < 80; ++i)
            fprintf(f, "%03d  static int Cut(uint32_t frame) { return Segment(frame) + Key(%d); }\n", i, i * 37 % 101);
        fclose(f);
    }
    // The text rests at y = 90 up to frame 200, then climbs two pixels a frame, so it is moving at
    // the default cut of 450. The title bar is drawn after the text and covers the lines that
    // scroll under it. The graph holds single quotes, so the command wraps it in double ones.
    const std::string graph =
        "color=c=0xdfe3e8:s=1280x720:r=30:d=20,drawbox=x=60:y=50:w=900:h=600:c=white:t=fill,"
        "drawtext=fontfile=" + font + ":textfile=" + text + ":x=70:y='90-max(0,n-200)*2':fontsize=15:"
        "fontcolor=0x202020:line_spacing=4,drawbox=x=60:y=50:w=900:h=28:c=0x2b579a:t=fill,"
        "drawtext=fontfile=" + font + ":text='Editor - %{n}':x=70:y=56:fontsize=14:fontcolor=white,"
        "drawbox=x=1000:y=100:w=240:h=400:c=0x404040:t=fill,"
        "drawtext=fontfile=" + font + ":text='%{pts\\:hms}':x=1010:y=110:fontsize=20:fontcolor=0x80ff80";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + graph + "\" " + codec + " " + Q(path);
    return std::system(cmd.c_str()) == 0 ? path : "";
}

// Owns the file, its video stream and the frame getter, and releases them in reverse order of
// opening. If any step fails the getter stays null, which is what callers test. A copy would
// release the same handles twice, so it is passed by reference.
struct Source {
    AviFile* file = nullptr;
    AviStream* video = nullptr;
    AviGetFrame* getter = nullptr;
    AviStreamInfo info;
    explicit Source(const std::string& path) {
        if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != 0 ||
            AVIFileGetStream(file, &video, streamtypeVIDEO, 0) != 0)
            return;
        AVIStreamInfo(video, &info);
        getter = AVIStreamGetFrameOpen(video, 1);
    }
    ~Source() {
        AVIStreamGetFrameClose(getter);
        if (video) AVIStreamRelease(video);
        if (file) AVIFileRelease(file);
    }
};

// Asks for the size with a null buffer first, then reads into a buffer of that size. A failed call
// and an empty chunk both give an empty vector.
std::vector<uint8_t> Read(AviStream* s, int32_t pos) {
    int32_t bytes = 0;
    if (AVIStreamRead(s, pos, 1, nullptr, 0, &bytes, nullptr) != 0 || bytes <= 0) return {};
    std::vector<uint8_t> chunk(static_cast<size_t>(bytes));
    if (AVIStreamRead(s, pos, 1, chunk.data(), bytes, &bytes, nullptr) != 0) return {};
    return chunk;
}

// The same two steps as Read: size first, then the format bytes.
std::vector<uint8_t> Format(AviStream* s, int32_t pos) {
    int32_t size = 0;
    if (AVIStreamReadFormat(s, pos, nullptr, &size) != 0 || size <= 0) return {};
    std::vector<uint8_t> format(static_cast<size_t>(size));
    if (AVIStreamReadFormat(s, pos, format.data(), &size) != 0) return {};
    return format;
}

// Sums the chunk sizes of frames from up to but not including to, without fetching the data. A
// frame whose size cannot be read adds nothing.
uint64_t Bytes(AviStream* s, int32_t from, int32_t to) {
    uint64_t n = 0;
    for (int32_t i = from; i < to; ++i) {
        int32_t bytes = 0;
        if (AVIStreamRead(s, i, 1, nullptr, 0, &bytes, nullptr) == 0) n += uint64_t(std::max(bytes, 0));
    }
    return n;
}

// A 40-byte bitmap header: size, width and height in the first 12 bytes, one plane, 32 bits per
// pixel. The compression field stays 0, plain RGB, and the positive height means rows run
// bottom-up.
std::vector<uint8_t> Dib32(int32_t w, int32_t h) {
    std::vector<uint8_t> f(40, 0);
    const uint32_t v[] = {40, uint32_t(w), uint32_t(h)};
    std::copy(reinterpret_cast<const uint8_t*>(v), reinterpret_cast<const uint8_t*>(v) + 12, f.begin());
    f[12] = 1;
    f[14] = 32;
    return f;
}

// Frames [cut, end) through a compressed stream of the source's codec, as
// the re-encoding writer feeds it.
bool EncodeHead(Source& src, int32_t cut, int32_t end, const std::string& out) {
    const int32_t w = src.info.frame.right - src.info.frame.left, h = src.info.frame.bottom - src.info.frame.top;
    AviFile* file = nullptr;
    AviStream* raw = nullptr;
    AviStream* compressed = nullptr;
    fs::remove(out);
    // From here ok carries the first failure: later steps are skipped, but control still reaches
    // the releases below.
    bool ok = AVIFileOpen(&file, out, OF_WRITE_CREATE) == 0 && AVIFileCreateStream(file, &raw, &src.info) == 0;
    AviCompressOptions options;
    options.fccType = streamtypeVIDEO;
    options.fccHandler = src.info.fccHandler;
    options.keyFrameEvery = 15;
    options.bytesPerSecond = 300;
    options.format = Format(src.video, cut);
    // The encoder is given the source's format at the cut and the key chunk at or before it; for a
    // cut at 450 in the made H.264 clips that is the chunk of frame 300.
    options.state = Read(src.video, AVIStreamFindSample(src.video, cut, FIND_PREV_KEY));
    const std::vector<uint8_t> frameFormat = Dib32(w, h);
    // The compressed stream needs its input format and its link to the source getter before the
    // first frame is written.
    ok = ok && AVIMakeCompressedStream(&compressed, raw, &options) == 0 &&
         AVIStreamSetFormat(compressed, 0, frameFormat.data(), int32_t(frameFormat.size())) == 0 &&
         AviCompressedStreamTakeFrom(compressed, src.getter) == 0;
    // Output positions start at 0, so source frame 450 becomes frame 0 and carries the key flag.
    // The pixels follow the 40-byte header: 1280 * 720 * 4 = 3686400 bytes for the made clips. A
    // frame that cannot be decoded ends the loop as a failure.
    for (int32_t fr = cut; ok && fr < end; ++fr) {
        const uint8_t* dib = AVIStreamGetFrame(src.getter, fr);
        ok = dib && AVIStreamWrite(compressed, fr - cut, 1, dib + 40, w * h * 4, fr == cut ? AVIIF_KEYFRAME : 0,
                                   nullptr, nullptr) == 0;
    }
    // The compressed stream goes before the raw stream it was made on, and the file last. Measure
    // reopens the output right afterwards, so everything must be released here.
    if (compressed) AVIStreamRelease(compressed);
    if (raw) AVIStreamRelease(raw);
    if (file) AVIFileRelease(file);
    return ok;
}

// Compares the first three bytes of each 4-byte pixel and ignores the fourth. Identical pictures
// would give infinity, so they count as 99 dB. If every channel is off by one, the sum is 3 *
// pixels and the result 10 * log10(65025), about 48.1 dB.
double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels * 4; i += 4)
        for (size_t ch = 0; ch < 3; ++ch) sum += double(a[i + ch] - b[i + ch]) * double(a[i + ch] - b[i + ch]);
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(pixels) / sum);
}

// ffmpeg's encoder for the stream's compression, at the settings a user would take.
std::string FfmpegCodec(const std::vector<uint8_t>& format) {
    // The compression code sits at bytes 16 to 19 of the format. A shorter format gives an empty
    // code and, like any code not listed, ends at the mpeg4 encoder.
    std::string fourcc = format.size() >= 20 ? std::string(format.begin() + 16, format.begin() + 20) : "";
    for (char& c : fourcc) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (fourcc == "H264" || fourcc == "X264" || fourcc == "AVC1") return "-c:v libx264 -preset veryfast";
    if (fourcc == "MJPG") return "-c:v mjpeg -q:v 2";
    return "-c:v mpeg4 -q:v 2";
}

void Measure(const std::string& path, int32_t cut) {
    Source src(path);
    if (!src.getter) {
        printf("| %s | cannot open |\n", path.c_str());
        return;
    }
    // With 600 frames, keys at 0 and 300 and a cut at 450, key is 300 and both next and gopEnd
    // become 600. The head is then 450..599, and the source average covers 300..599.
    const int32_t key = AVIStreamFindSample(src.video, cut, FIND_PREV_KEY);
    int32_t next = AVIStreamFindSample(src.video, cut + 1, FIND_NEXT_KEY);
    const int32_t last = AVIStreamStart(src.video) + AVIStreamLength(src.video);
    if (next < 0) next = last;
    // All-key streams: the head is what a GOP of kGop frames would leave.
    int32_t gopEnd = AVIStreamFindSample(src.video, key + 1, FIND_NEXT_KEY);
    if (gopEnd < 0) gopEnd = last;
    // With every frame a key, next and gopEnd would both be 451, a head of one frame. Both move to
    // min(600, 450 + 150) = 600, so head and source average cover the same 150 frames.
    if (next - cut <= 1 && gopEnd - key <= 1) next = gopEnd = std::min(last, cut + kGop / 2);
    const int32_t gopFrom = next - cut > 1 ? key : cut;
    const double sourcePerFrame = double(Bytes(src.video, gopFrom, gopEnd)) / double(gopEnd - gopFrom);

    const std::string out = std::string(kDir) + "/head.avi";
    // The time includes decoding the source frames and closing the file, as ffmpeg's time below
    // includes its own decoding, plus its start-up.
    const auto t0 = std::chrono::steady_clock::now();
    if (!EncodeHead(src, cut, next, out)) {
        printf("| %s | encoding failed |\n", path.c_str());
        return;
    }
    const double ours = Seconds(t0);
    Source head(out);
    // An output that cannot be opened counts as zero frames, which skips the loop and guards the
    // division for headPerFrame.
    const int32_t frames = head.getter ? AVIStreamLength(head.video) : 0;
    const int32_t w = src.info.frame.right - src.info.frame.left, h = src.info.frame.bottom - src.info.frame.top;
    double lowest = 99, mean = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const uint8_t* a = AVIStreamGetFrame(head.getter, i);
        // The head's picture is copied before the source getter is called, so the comparison does
        // not depend on the first buffer outliving that call. A null frame gives an empty copy.
        std::vector<uint8_t> mine(a ? a + 40 : nullptr, a ? a + 40 + size_t(w) * size_t(h) * 4 : nullptr);
        const uint8_t* b = AVIStreamGetFrame(src.getter, cut + i);
        // Head frame i belongs to source frame cut + i. A frame missing on either side scores 0
        // dB, pulling down both the lowest and the mean.
        const double p = a && b ? Psnr(mine.data(), b + 40, size_t(w) * size_t(h)) : 0;
        lowest = std::min(lowest, p);
        mean += p / frames;
    }
    const double headPerFrame = frames ? double(Bytes(head.video, 0, frames)) / frames : 0;

    const double fps = double(src.info.rate) / double(src.info.scale ? src.info.scale : 1);
    const std::string codec = FfmpegCodec(Format(src.video, cut));
    // The seek is in seconds and stands before -i, so it applies to the input: frame 450 at 30 fps
    // is 15 s. The frame count matches our head, and sound is left out.
    const std::string ff = "ffmpeg -nostdin -v error -y -ss " + std::to_string(cut / fps) + " -i " + Q(path) +
                           " -frames:v " + std::to_string(next - cut) + " -an " + codec + " " +
                           Q(std::string(kDir) + "/ff.avi");
    const auto t1 = std::chrono::steady_clock::now();
    const int rc = std::system(ff.c_str());
    const double theirs = Seconds(t1);
    printf("| %s | %d..%d (%d frames) | %.0f B | %.0f B | %.2f x | %.2f / %.2f dB | %.2f s | %.2f s%s | %.2f x |\n",
           fs::path(path).filename().c_str(), cut, next - 1, frames, headPerFrame, sourcePerFrame,
           sourcePerFrame > 0 ? headPerFrame / sourcePerFrame : 0.0, lowest, mean, ours, theirs,
           rc == 0 ? "" : " (failed)", theirs > 0 ? ours / theirs : 0.0);
    // Shows each row as soon as it is measured, even when the output goes to a pipe or file.
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    fs::create_directories(kDir);
    std::vector<std::pair<std::string, int32_t>> runs;
    // Arguments are taken in pairs, and a last file without a cut is ignored. If no pair remains,
    // the built-in recordings run instead.
    for (int i = 1; i + 1 < argc; i += 2) runs.emplace_back(fs::absolute(argv[i]).string(), std::atoi(argv[i + 1]));
    if (runs.empty()) {
        // The minimum distance equals the maximum and scene-cut keys are off, so the 600-frame
        // clips have keys at 0 and 300 only.
        const std::string g = " -g " + std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) + " -sc_threshold 0";
        for (const char* crf : {"14", "23", "30"})
            runs.emplace_back(ScreenClip(std::string("screen_h264_crf") + crf + ".avi",
                                         "-c:v libx264 -preset veryfast -pix_fmt yuv420p -crf " + std::string(crf) + g),
                              kGop + kGop / 2);
        for (const char* q : {"2", "4", "6"})
            runs.emplace_back(ScreenClip(std::string("screen_mpeg4_q") + q + ".avi",
                                         "-c:v mpeg4 -vtag XVID -bf 0 -q:v " + std::string(q) + g),
                              kGop + kGop / 2);
        // No key distance is passed, since every MJPEG frame is a key; these clips take the
        // all-key branch in Measure.
        for (const char* q : {"2", "5"})
            runs.emplace_back(ScreenClip(std::string("screen_mjpeg_q") + q + ".avi",
                                         "-c:v mjpeg -pix_fmt yuvj422p -q:v " + std::string(q)),
                              kGop + kGop / 2);
        // 36150 is 120 * 300 + 150, again half-way into a GOP if the keys are 300 frames apart.
        if (fs::exists("/tmp/zk-bench-whole/hour.avi")) runs.emplace_back("/tmp/zk-bench-whole/hour.avi", 36150);
    }
    printf("| source | head | head bytes/frame | source bytes/frame (GOP) | ratio | PSNR lowest / mean | ours |"
           " ffmpeg | time ratio |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [path, cut] : runs) {
        if (path.empty()) continue;
        Measure(path, cut);
    }
    // Only the two encoded outputs go; they were overwritten for each row anyway.
    fs::remove(std::string(kDir) + "/head.avi");
    fs::remove(std::string(kDir) + "/ff.avi");
    return 0;
}
