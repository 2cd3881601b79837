/*
 * Makes test clips with the ffmpeg program and gets pictures from two sides, from ffmpeg's raw
 * output and from our own decoder, so that tests can compare them. Clips go into a temporary
 * folder that lasts as long as the process. ffmpeg's pictures are top-down and the decoder's DIBs
 * bottom-up, which the comparison helpers have to bridge. OpenVideo keeps file, stream and decoder
 * open together, and EncodeRange feeds its frames to an encoder and collects the chunks.
 */
#include "codec_fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/avi/codec.h"
#include "support/outside_tools.h"

namespace {

// Its one global object is destroyed at normal program exit and takes the folder with it. If no
// folder was made, nothing is removed.
struct DirCleaner {
    std::string path;
    ~DirCleaner() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};
DirCleaner gDir;

} // namespace

std::string TestDir() {
    if (gDir.path.empty()) {
        // mkdtemp writes the final name over the X's, so this must be a writable array. On failure
        // the path stays empty and the next call tries again.
        char tmpl[] = "/tmp/zk_codec_XXXXXX";
        if (mkdtemp(tmpl)) gDir.path = tmpl;
    }
    return gDir.path;
}

// A non-empty ZK_SAMPLES wins; otherwise the folder is looked for beside ZK_SOURCE_DIR, or beside
// the current folder if that is unset. An empty result means that there is no such folder.
std::string SamplesDir() {
    const char* env = getenv("ZK_SAMPLES");
    std::string dir = env && *env ? env : "";
    if (dir.empty()) {
        const char* src = getenv("ZK_SOURCE_DIR");
        dir = std::string(src ? src : ".") + "/../shared/samples";
    }
    return std::filesystem::is_directory(dir) ? dir : "";
}

// The arguments pass through the shell, so callers must quote paths themselves. Error text is
// thrown away and just the exit status counts.
bool Ffmpeg(const std::string& args) {
    return system(("ffmpeg -nostdin -v error -y " + args + " 2>/dev/null").c_str()) == 0;
}

// Decodes everything and discards the pictures, so what comes back is the error text; an empty
// string means ffmpeg had no complaint.
std::string FfmpegErrors(const std::string& path) {
    return RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

namespace {

// Read from ffmpeg's standard output: the inputs may lie in a shared folder
// that other test programs read at the same time.
std::vector<std::vector<uint8_t>> RawPictures(const std::string& path, const std::string& options, size_t frame) {
    std::vector<std::vector<uint8_t>> pictures;
    // A frame size of 0 would never move the loop below forward.
    if (frame == 0) return pictures;
    std::string raw;
    if (RunStatus("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f rawvideo " + options + " - 2>/dev/null", raw) != 0)
        return pictures;
    // Cuts the output into whole pictures and drops a partial one at the end: 30000 bytes at 12288
    // each give 2 pictures, with 5424 bytes left out.
    for (size_t at = 0; at + frame <= raw.size(); at += frame)
        pictures.emplace_back(raw.begin() + long(at), raw.begin() + long(at + frame));
    return pictures;
}

} // namespace

std::vector<std::vector<uint8_t>> FfmpegPictures(const std::string& path, int width, int height) {
    return RawPictures(path, "-pix_fmt bgra", size_t(width) * size_t(height) * 4);
}

std::vector<std::vector<uint8_t>> FfmpegNativePictures(const std::string& path, size_t frameBytes) {
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the frame rate. The
    // pixel format is the decoder's own, so the caller must know the bytes per picture.
    return RawPictures(path, "-fps_mode passthrough", frameBytes);
}

std::string MakeClip(const std::string& name, const std::string& codecArgs, int frames, const std::string& size) {
    const std::string path = TestDir() + "/" + name;
    const std::string args = "-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
                             " " + codecArgs + " '" + path + "'";
    return Ffmpeg(args) ? path : "";
}

int MaxDifference(const uint8_t* dib, const std::vector<uint8_t>& topDown, int width, int height) {
    // -1 means that the sizes don't match. Callers must not take it for a small difference.
    if (topDown.size() != size_t(width) * size_t(height) * 4) return -1;
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        // Row 0 of the picture is the last row in the DIB: at height 48, y = 0 reads row 47. The
        // pointer must be past the header. The fourth byte of each pixel is ignored.
        const uint8_t* a = dib + size_t(height - 1 - y) * size_t(width) * 4;
        const uint8_t* b = topDown.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width * 4; ++x)
            if (x % 4 != 3) worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
    }
    return worst;
}

double Psnr(const uint8_t* a, const uint8_t* b, int width, int height) {
    double sum = 0;
    const size_t n = size_t(width) * size_t(height) * 4;
    for (size_t i = 0; i < n; ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Three bytes of every four were summed, so the mean divides by 3/4 of n. A mean of 1 gives
    // about 48.1 dB; equal pictures get 99, as the formula would divide by zero.
    const double mse = sum / (double(n) * 3 / 4);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> BottomUp(const std::vector<uint8_t>& topDown, int width, int height) {
    std::vector<uint8_t> out(topDown.size());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        memcpy(out.data() + size_t(height - 1 - y) * row, topDown.data() + size_t(y) * row, row);
    return out;
}

OpenVideo::OpenVideo(const std::string& path) {
    // Any failure returns early and leaves the later members unset, so a test should check getter,
    // which is opened last.
    if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != 0) return;
    if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) != 0) return;
    AVIStreamInfo(stream, &info);
    int32_t size = 0;
    AVIStreamReadFormat(stream, 0, nullptr, &size);
    format.resize(size_t(size));
    AVIStreamReadFormat(stream, 0, format.data(), &size);
    BitmapInfoHeader h;
    if (!ReadBitmapHeader(format, h)) return;
    width = h.width;
    // A negative height marks a top-down bitmap, and the callers want the number of rows.
    height = std::abs(h.height);
    start = AVIStreamStart(stream);
    length = AVIStreamLength(stream);
    getter = AVIStreamGetFrameOpen(stream, 1);
}

OpenVideo::~OpenVideo() {
    // Closes in the reverse order of opening, since the getter works on the stream and the stream
    // belongs to the file.
    AVIStreamGetFrameClose(getter);
    if (stream) AVIStreamRelease(stream);
    if (file) AVIFileRelease(file);
}

std::vector<uint8_t> OpenVideo::Frame(int32_t pos) {
    const uint8_t* p = AVIStreamGetFrame(getter, pos);
    if (!p) return {};
    // The picture is a 40-byte header followed by 4 bytes per pixel, 12328 bytes for 64x48. It is
    // copied because the getter owns its buffer and may reuse it for the next frame.
    return std::vector<uint8_t>(p, p + 40 + size_t(width) * size_t(height) * 4);
}

std::vector<uint8_t> OpenVideo::Pixels(int32_t pos) {
    std::vector<uint8_t> dib = Frame(pos);
    if (!dib.empty()) dib.erase(dib.begin(), dib.begin() + 40);
    return dib;
}

std::vector<uint8_t> OpenVideo::Chunk(int32_t pos) {
    int32_t bytes = 0;
    AVIStreamRead(stream, pos, 1, nullptr, 0, &bytes, nullptr);
    std::vector<uint8_t> chunk(static_cast<size_t>(bytes));
    // A zero-length chunk, a dropped frame, comes back as an empty vector without a second read.
    if (bytes) AVIStreamRead(stream, pos, 1, chunk.data(), bytes, &bytes, nullptr);
    return chunk;
}

// Encodes source frames first..last the way the re-encoding writer does:
// from the decoder's own pictures, or (viaPixels) from their RGB only.
std::vector<Chunk> EncodeRange(OpenVideo& src, int32_t first, int32_t last, std::vector<uint8_t>& outFormat,
                               bool viaPixels) {
    AviCompressOptions options;
    options.fccType = streamtypeVIDEO;
    options.fccHandler = src.info.fccHandler;
    options.keyFrameEvery = 15;
    options.bytesPerSecond = 300;
    // Hands the encoder the source's key frame at or before the range's start, which may lie
    // outside the range.
    options.state = src.Chunk(AVIStreamFindSample(src.stream, first, FIND_PREV_KEY));
    VideoEncoder* e = VideoEncoderOpen(src.info, src.format, options, outFormat);
    std::vector<Chunk> chunks;
    if (!e) return chunks;
    Chunk c;
    for (int32_t i = first; i <= last; ++i) {
        // Must come before the request for the shown picture, because this call is what makes the
        // getter decode and show frame i.
        const auto pixels = src.Pixels(i);
        if (pixels.empty()) break;
        const DecodedPicture* own = viaPixels ? nullptr : AviGetFrameShownPicture(src.getter, pixels.data(), pixels.size());
        if (!VideoEncoderEncodeFrom(e, own, pixels.data(), i == first, c.bytes, c.key)) break;
        // An encoder may hold frames back and return no bytes for now, so chunks need not line up
        // with calls. The flush below collects what is still held, also after a break.
        if (!c.bytes.empty()) chunks.push_back(c);
    }
    while (VideoEncoderFlush(e, c.bytes, c.key)) chunks.push_back(c);
    VideoEncoderClose(e);
    return chunks;
}
