// Header fields set to extremes: every file is refused, or opens with its
// information refused, or reads cleanly with every frame decoded; never a
// crash, a hang, an overflowing position or a picture no codec makes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "avi_test_util.h"

namespace {

// Sets single header fields of a small generated AVI to extreme values and checks how the reader
// copes. Each table row gives the 32-bit writes to make and one of two outcomes: AVIFileInfo
// fails, or it succeeds and all ten frames decode at 32x24. The file has to open either way.
// ChunkData finds the field in a copy of the bytes cached by Clip, the patched copy goes to a
// scratch file, and Use runs that file through the reader and reports what came back.
enum class Outcome { InfoRefused, Reads };

struct FieldPatch {
    const char* chunk;  // the chunk's code; "strh" and "strf" name the video stream's, "strh2" and "strf2" the sound's
    size_t offset;      // from the start of the chunk's data
    // Written as four bytes whatever the field's own width, so a 16-bit field takes its neighbour
    // along: 0xFFFF0001 at offset 0 of the sound format stores 1 in the first field and 0xFFFF in
    // the channel count after it.
    uint32_t value;
};

struct Extreme {
    const char* name;
    std::vector<FieldPatch> patches;
    Outcome outcome;
};

// 32x24 MPEG-4 at 10 frames per second with 8 kHz PCM, made once.
const std::vector<uint8_t>& Clip() {
    // Built on the first call and kept for the later tests. A failed ffmpeg run is kept too, as an
    // empty vector, so callers assert that the bytes are not empty.
    static const std::vector<uint8_t> bytes = [] {
        std::string path = ScratchPath("extremes_src.avi");
        if (!FfmpegWrite(path, "-f lavfi -i testsrc=size=32x24:rate=10:duration=1 -f lavfi -i "
                               "sine=sample_rate=8000:duration=1 -c:v mpeg4 -g 4 -c:a pcm_s16le"))
            return std::vector<uint8_t>();
        return ReadWholeFile(path);
    }();
    return bytes;
}

// Returns the offset of the chunk's data, or npos. It is a plain text search: the match plus 8
// bytes for the code and the size. A five-character name such as "strh2" is cut to "strh" and
// means the second match, which relies on the video stream's headers standing before the sound's.
size_t ChunkData(const std::vector<uint8_t>& f, std::string code) {
    const bool second = code.size() == 5;
    code.resize(4);
    std::string text(f.begin(), f.end());
    size_t at = text.find(code);
    if (second && at != std::string::npos) at = text.find(code, at + 1);
    return at == std::string::npos ? at : at + 8;
}

// The defaults stand for steps that were not reached, so a start and length of -1 mean that no
// video stream was found.
struct Opened {
    bool opened = false;
    bool infoRead = false;
    int32_t videoStart = -1, videoLength = -1, decoded = 0;
};

int32_t DecodeEveryFrame(AviStream* video) {
    AviGetFrame* getter = AVIStreamGetFrameOpen(video, 1);
    if (!getter) return 0;
    int32_t decoded = 0;
    // The limit of 100 ends the loop even when a damaged length claims billions of frames; the
    // clip itself has ten.
    for (int32_t i = 0; i < AVIStreamLength(video) && i < 100; ++i) {
        const uint8_t* dib = AVIStreamGetFrame(getter, AVIStreamStart(video) + i);
        if (!dib) continue;
        // Width and height sit at offsets 4 and 8 of the bitmap header. Only a picture of exactly
        // 32 by +24 counts, so a frame decoded to a patched size, or with a negative height,
        // lowers the total.
        int32_t width, height;
        memcpy(&width, dib + 4, 4);
        memcpy(&height, dib + 8, 4);
        if (width == 32 && height == 24) ++decoded;
    }
    AVIStreamGetFrameClose(getter);
    return decoded;
}

// What the loader does with a file: its information, every frame and the sound as PCM.
Opened Use(const std::string& path) {
    Opened o;
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE) != 0) return o;
    o.opened = true;
    AviFileInfo info;
    // A refusal here does not end the run: the streams are still opened and read, so files with
    // refused information go through decoding as well.
    o.infoRead = AVIFileInfo(file, &info) == 0;
    AviStream* s = nullptr;
    if (AVIFileGetStream(file, &s, streamtypeVIDEO, 0) == 0) {
        o.videoStart = AVIStreamStart(s);
        o.videoLength = AVIStreamLength(s);
        o.decoded = DecodeEveryFrame(s);
        AVIStreamRelease(s);
    }
    if (AVIFileGetStream(file, &s, streamtypeAUDIO, 0) == 0) {
        int32_t size = 0, bytes = 0;
        // Asked twice: without a buffer for the size, then with one for the bytes.
        AVIStreamReadFormat(s, 0, nullptr, &size);
        std::vector<uint8_t> format(static_cast<size_t>(size)), data;
        AVIStreamReadFormat(s, 0, format.data(), &size);
        if (AVIStreamRead(s, AVIStreamStart(s), AVIStreamLength(s), nullptr, 0, &bytes, nullptr) == 0) {
            // The spare byte gives the second read a real buffer even when the count is 0, as an
            // empty vector's data pointer may be null and a null buffer only asks for the size.
            data.resize(size_t(bytes) + 1);
            AVIStreamRead(s, AVIStreamStart(s), AVIStreamLength(s), data.data(), bytes, &bytes, nullptr);
        }
        std::vector<uint8_t> pcm, pcmFormat;
        // The result is not looked at; the call is here to run the conversion on formats whose
        // rate, channel count or block size is extreme.
        SoundConvertToPcm(format, data.data(), size_t(bytes), pcm, pcmFormat);
        AVIStreamRelease(s);
    }
    AVIFileRelease(file);
    return o;
}

// avih: dwMicroSecPerFrame 0, dwTotalFrames 16, dwStreams 24, dwWidth 32, dwHeight 36.
// strh: dwScale 20, dwRate 24, dwStart 28, dwLength 32, dwSampleSize 44.
// strf: biWidth 4, biHeight 8; for sound nChannels 2 (16 bits), nSamplesPerSec 4, nBlockAlign 12.
const Extreme kExtremes[] = {
    {"main_width_huge", {{"avih", 32, 0x10000020}}, Outcome::InfoRefused},
    {"main_height_huge", {{"avih", 36, 0x10000020}}, Outcome::InfoRefused},
    {"main_width_one_million", {{"avih", 32, 1000000}}, Outcome::InfoRefused},
    {"main_width_all_ones", {{"avih", 32, 0xFFFFFFFF}}, Outcome::InfoRefused},
    {"main_size_too_many_pixels", {{"avih", 32, 20000}, {"avih", 36, 20000}}, Outcome::InfoRefused},
    {"main_width_largest_side", {{"avih", 32, 32768}}, Outcome::Reads},
    {"bitmap_width_huge", {{"strf", 4, 0x10000020}}, Outcome::InfoRefused},
    {"bitmap_height_huge", {{"strf", 8, 0x10000020}}, Outcome::InfoRefused},
    {"bitmap_height_int_min", {{"strf", 8, 0x80000000}}, Outcome::InfoRefused},
    {"bitmap_height_minus_one_million", {{"strf", 8, uint32_t(-1000000)}}, Outcome::InfoRefused},
    {"main_frame_time_zero", {{"avih", 0, 0}}, Outcome::Reads},
    {"main_total_frames_all_ones", {{"avih", 16, 0xFFFFFFFF}}, Outcome::Reads},
    {"main_stream_count_all_ones", {{"avih", 24, 0xFFFFFFFF}}, Outcome::Reads},
    {"main_stream_count_zero", {{"avih", 24, 0}}, Outcome::Reads},
    {"video_start_near_2_31", {{"strh", 28, 0x7FFFFFF0}}, Outcome::Reads},
    {"video_start_int_max", {{"strh", 28, 0x7FFFFFFF}}, Outcome::Reads},
    {"video_start_all_ones", {{"strh", 28, 0xFFFFFFFF}}, Outcome::Reads},
    {"video_length_all_ones", {{"strh", 32, 0xFFFFFFFF}}, Outcome::Reads},
    {"video_scale_zero", {{"strh", 20, 0}}, Outcome::Reads},
    {"video_scale_all_ones", {{"strh", 20, 0xFFFFFFFF}}, Outcome::Reads},
    {"video_rate_zero", {{"strh", 24, 0}}, Outcome::Reads},
    {"video_rate_all_ones", {{"strh", 24, 0xFFFFFFFF}}, Outcome::Reads},
    {"sound_start_int_max", {{"strh2", 28, 0x7FFFFFFF}}, Outcome::Reads},
    {"sound_length_all_ones", {{"strh2", 32, 0xFFFFFFFF}}, Outcome::Reads},
    {"sound_scale_zero", {{"strh2", 20, 0}}, Outcome::Reads},
    {"sound_rate_all_ones", {{"strh2", 24, 0xFFFFFFFF}}, Outcome::Reads},
    {"sound_sample_size_all_ones", {{"strh2", 44, 0xFFFFFFFF}}, Outcome::Reads},
    {"sound_rate_in_format_all_ones", {{"strf2", 4, 0xFFFFFFFF}}, Outcome::Reads},
    {"sound_channels_and_align_all_ones", {{"strf2", 0, 0xFFFF0001}, {"strf2", 12, 0xFFFFFFFF}}, Outcome::Reads},
};

void PrintTo(const Extreme& e, std::ostream* os) { *os << e.name; }

class HeaderExtremes : public ::testing::TestWithParam<Extreme> {};

TEST_P(HeaderExtremes, AreRefusedOrReadCleanly) {
    // A copy, since the cached clip is shared by all the cases.
    std::vector<uint8_t> f = Clip();
    ASSERT_FALSE(f.empty());
    for (const FieldPatch& p : GetParam().patches) {
        size_t at = ChunkData(f, p.chunk);
        ASSERT_NE(at, std::string::npos) << p.chunk;
        memcpy(f.data() + at + p.offset, &p.value, 4);
    }
    std::string path = ScratchPath(std::string(GetParam().name) + ".avi");
    WriteWholeFile(path, f);
    Opened o = Use(path);
    ASSERT_TRUE(o.opened);
    EXPECT_EQ(o.infoRead, GetParam().outcome == Outcome::Reads);
    // Start, length and decoded frames are only judged for files whose information was read.
    if (GetParam().outcome == Outcome::InfoRefused) return;
    EXPECT_EQ(o.videoLength, 10);
    // Added in 64 bits so that the check cannot overflow itself. A start of 0x7FFFFFF0 still fits,
    // 2147483632 + 10 = 2147483642, but 0x7FFFFFFF plus 10 does not, so there the reader has to
    // report a smaller start than the header's.
    EXPECT_LE(int64_t(o.videoStart) + o.videoLength, INT32_MAX);
    EXPECT_EQ(o.decoded, 10);
}

INSTANTIATE_TEST_SUITE_P(Fields, HeaderExtremes, ::testing::ValuesIn(kExtremes),
                         [](const auto& info) { return std::string(info.param.name); });

// A start that leaves room for the stream's positions is the stream's own.
TEST(HeaderStart, APlausibleStartIsKept) {
    std::vector<uint8_t> f = Clip();
    ASSERT_FALSE(f.empty());
    // 100 + 10 frames is far below the limit, so the start has to come back unchanged and frames
    // are then asked for at positions 100 to 109.
    uint32_t start = 100;
    memcpy(f.data() + ChunkData(f, "strh") + 28, &start, 4);
    std::string path = ScratchPath("start_100.avi");
    WriteWholeFile(path, f);
    Opened o = Use(path);
    EXPECT_EQ(o.videoStart, 100);
    EXPECT_EQ(o.decoded, 10);
}

} // namespace
