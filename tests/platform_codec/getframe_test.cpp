// Frame getters against ffmpeg's own decode of the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "codec_fixture.h"
#include "platform/avi.h"
#include "platform/avi/codec.h"
#include "support/case_name.h"

namespace {

struct DecodeCase {
    const char* name;
    const char* args;
    const char* size = "90x60"; // an odd width checks the row padding of uncompressed layouts
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// 21 x 9 pixels, 37 to the right each frame, starting and ending inside blocks of 16.
#define MOVING_BOX "color=red:size=21x9[box];[in][box]overlay=x=n*37:y=10:shortest=1"

// -g sets the key-frame interval, so random access has GOPs to respect.
const DecodeCase kDecodeCases[] = {
    {"mjpeg", "-c:v mjpeg -q:v 3"},
    {"x264_bframes", "-c:v libx264 -g 5 -pix_fmt yuv420p"},
    {"x264_nobframes", "-c:v libx264 -g 4 -bf 0 -pix_fmt yuv420p"},
    {"x264_bframes_open_gop", "-c:v libx264 -g 5 -pix_fmt yuv420p -x264-params open-gop=1:scenecut=0"},
    {"mpeg4_xvid", "-c:v mpeg4 -vtag XVID -g 5 -q:v 3"},
    {"mpeg4_bframes", "-c:v mpeg4 -vtag XVID -g 6 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 3"},
    // Open GOPs: the B-frames shown before a key frame are stored after it.
    {"mpeg4_bframes_open_gop", "-c:v mpeg4 -vtag XVID -g 6 -bf 2 -sc_threshold 1000000000 -q:v 3"},
    {"huffyuv_rgb", "-c:v huffyuv -pix_fmt rgb24"},
    {"huffyuv_yuv", "-c:v huffyuv -pix_fmt yuv422p"},
    {"ffvhuff", "-c:v ffvhuff -pix_fmt yuv420p"},
    {"utvideo_rgb", "-c:v utvideo -pix_fmt gbrp"},
    {"utvideo_yuv", "-c:v utvideo -pix_fmt yuv422p"},
    {"ffv1", "-c:v ffv1 -g 5"},
    {"zmbv", "-c:v zmbv -g 5 -pix_fmt bgr0"},
    {"msvideo1", "-c:v msvideo1", "96x64"},
    {"cinepak", "-c:v cinepak -g 5", "96x64"},
    {"raw_bgr24", "-c:v rawvideo -pix_fmt bgr24"},
    {"raw_pal8", "-c:v rawvideo -pix_fmt pal8"},
    {"raw_rgb555", "-c:v rawvideo -pix_fmt rgb555le"},
    {"raw_bgra", "-c:v rawvideo -pix_fmt bgra"},
    // Pictures this large are converted in bands of rows on several threads,
    // straight into the DIB when rows are whole blocks of 16 pixels, else
    // through padded rows; 4:2:0 with an odd height stays in one piece.
    {"x264_large", "-c:v libx264 -g 5 -pix_fmt yuv420p", "642x362"},
    {"x264_large_whole_blocks", "-c:v libx264 -g 5 -pix_fmt yuv420p", "640x360"},
    {"mjpeg_large", "-c:v mjpeg -q:v 3", "642x362"},
    {"utvideo_rgb_large", "-c:v utvideo -pix_fmt gbrp", "640x360"},
    {"ffv1_large_odd_height", "-c:v ffv1 -g 5 -pix_fmt yuv420p", "641x361"},
    // Packed RGB and palette pictures: only the rows that changed are widened again.
    {"raw_rgb555_large", "-c:v rawvideo -pix_fmt rgb555le", "642x362"},
    {"raw_bgr24_large", "-c:v rawvideo -pix_fmt bgr24", "641x361"},
    {"raw_pal8_large", "-c:v rawvideo -pix_fmt pal8", "641x361"},
    {"raw_bgra_large", "-c:v rawvideo -pix_fmt bgra", "643x361"},
    {"zmbv_large", "-c:v zmbv -g 5 -pix_fmt bgr0", "640x360"},
    // A box moving across a still picture changes runs of a row only: only
    // they are widened again, up to the row's end at widths of no whole
    // blocks of 16 pixels.
    {"zmbv_pal8_moving_box", "-vf '" MOVING_BOX "' -c:v zmbv -g 7 -pix_fmt pal8", "641x61"},
    {"zmbv_rgb565_moving_box", "-vf '" MOVING_BOX "' -c:v zmbv -g 7 -pix_fmt rgb565le", "643x61"},
    {"raw_bgr24_moving_box", "-vf '" MOVING_BOX "' -c:v rawvideo -pix_fmt bgr24", "647x61"},
    {"raw_bgra_moving_box", "-vf '" MOVING_BOX "' -c:v rawvideo -pix_fmt bgra", "630x61"},
    {"cinepak_rgb24_moving_box", "-vf '" MOVING_BOX "' -c:v cinepak -g 7", "644x60"},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, SequentialMatchesFfmpegAndRandomAccessMatchesSequential) {
    const DecodeCase& c = GetParam();
    const std::string path = MakeClip(std::string(c.name) + ".avi", c.args, 14, c.size);
    ASSERT_FALSE(path.empty());
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    const auto reference = FfmpegPictures(path, v.width, v.height);
    ASSERT_EQ(int32_t(reference.size()), v.length);
    std::vector<std::vector<uint8_t>> sequential;
    for (int32_t i = 0; i < v.length; ++i) {
        sequential.push_back(v.Frame(v.start + i));
        ASSERT_FALSE(sequential.back().empty()) << "frame " << i;
        EXPECT_EQ(MaxDifference(sequential.back().data() + 40, reference[size_t(i)], v.width, v.height), 0)
            << "frame " << i;
    }
    for (const int32_t i : {v.length - 1, 3, 0, v.length / 2, v.length / 2 + 1, 7, 2}) {
        const auto frame = v.Frame(v.start + i);
        EXPECT_TRUE(frame == sequential[size_t(i)]) << "random access to frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Decode, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Playback long enough for frame threads to take over: still ffmpeg's
// pictures, no chunk fed more than twice (the hand-over may decode the GOP
// it falls in again, as a jump would), and a jump afterwards still exact.
class LongRun : public testing::TestWithParam<DecodeCase> {};

TEST_P(LongRun, FrameThreadsKeepEveryPictureInPlace) {
    const DecodeCase& c = GetParam();
    const std::string path = MakeClip(std::string("run_") + c.name + ".avi", c.args, 60, c.size);
    ASSERT_FALSE(path.empty());
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    AviGetFramePlayback(v.getter, true);
    const auto reference = FfmpegPictures(path, v.width, v.height);
    ASSERT_EQ(int32_t(reference.size()), v.length);
    for (int32_t i = 0; i < v.length; ++i) {
        const auto frame = v.Frame(v.start + i);
        ASSERT_FALSE(frame.empty()) << "frame " << i;
        EXPECT_EQ(MaxDifference(frame.data() + 40, reference[size_t(i)], v.width, v.height), 0) << "frame " << i;
    }
    const int32_t gop = AVIStreamFindSample(v.stream, v.start + 9, FIND_NEXT_KEY) -
                        AVIStreamFindSample(v.stream, v.start + 8, FIND_PREV_KEY);
    EXPECT_LE(AviGetFrameChunksFed(v.getter), uint64_t(v.length + gop));
    EXPECT_TRUE(AviGetFrameRunsAhead(v.getter));
    for (const int32_t i : {30, 7, 59}) {
        const auto frame = v.Frame(v.start + i);
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(MaxDifference(frame.data() + 40, reference[size_t(i)], v.width, v.height), 0) << "jump to " << i;
        EXPECT_FALSE(AviGetFrameRunsAhead(v.getter)) << "a jump decodes only what it needs";
    }
}

// Without playback, every step forward of a long run feeds exactly one chunk.
TEST_P(LongRun, StepsWithoutPlaybackFeedOneChunkEach) {
    const DecodeCase& c = GetParam();
    const std::string path = MakeClip(std::string("run_") + c.name + ".avi", c.args, 60, c.size);
    ASSERT_FALSE(path.empty());
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    ASSERT_FALSE(v.Frame(v.start).empty());
    for (int32_t i = 1; i < v.length; ++i) {
        const uint64_t before = AviGetFrameChunksFed(v.getter);
        ASSERT_FALSE(v.Frame(v.start + i).empty()) << "frame " << i;
        EXPECT_LE(AviGetFrameChunksFed(v.getter) - before, 1u) << "frame " << i;
    }
    EXPECT_FALSE(AviGetFrameRunsAhead(v.getter));
}

const DecodeCase kLongRunCases[] = {
    {"x264_bframes", "-c:v libx264 -g 12 -pix_fmt yuv420p", "96x64"},
    {"x264_nobframes", "-c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p", "90x60"},
    {"mpeg4_bframes", "-c:v mpeg4 -vtag XVID -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 3", "96x64"},
    {"mpeg4_bframes_open_gop", "-c:v mpeg4 -vtag XVID -g 12 -bf 2 -sc_threshold 1000000000 -q:v 3", "96x64"},
    {"x264_bframes_open_gop", "-c:v libx264 -g 12 -pix_fmt yuv420p -x264-params open-gop=1:scenecut=0", "96x64"},
    {"utvideo", "-c:v utvideo -pix_fmt yuv420p", "96x64"},
    {"huffyuv", "-c:v huffyuv -pix_fmt rgb24", "90x60"},
    {"mjpeg", "-c:v mjpeg -q:v 3", "90x60"}, // worker threads of our own: no frame threads in libavcodec
    {"x264_large", "-c:v libx264 -g 12 -pix_fmt yuv420p", "642x362"},
    {"mjpeg_large", "-c:v mjpeg -q:v 3", "642x362"},
    // Codecs without frame threads whose decoder makes each picture afresh:
    // the serial decoder goes on on a worker thread.
    {"zmbv_pal8", "-c:v zmbv -g 12 -pix_fmt pal8", "96x64"},
    {"zmbv_bgr0_moving_box", "-vf '" MOVING_BOX "' -c:v zmbv -g 12 -pix_fmt bgr0", "641x61"},
};

INSTANTIATE_TEST_SUITE_P(Codecs, LongRun, testing::ValuesIn(kLongRunCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Deep inside a long GOP the hand-over to frame threads waits for the next
// key frame rather than decode the GOP again; a codec without frame threads
// hands its own decoder over to a worker thread where playback is.  Either
// way every chunk is fed once.
struct DeepRunCase {
    const char* name;
    const char* args;
    bool runsAheadInsideTheGop;
};
void PrintTo(const DeepRunCase& c, std::ostream* os) { *os << c.name; }

class RunFromDeepInALongGop : public testing::TestWithParam<DeepRunCase> {};

TEST_P(RunFromDeepInALongGop, FeedsEveryChunkOnce) {
    const DeepRunCase& c = GetParam();
    const std::string path = MakeClip(std::string("long_gop_") + c.name + ".avi", c.args, 130, "64x48");
    ASSERT_FALSE(path.empty());
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    AviGetFramePlayback(v.getter, true);
    ASSERT_EQ(AVIStreamFindSample(v.stream, 59, FIND_PREV_KEY), 0);
    ASSERT_EQ(AVIStreamFindSample(v.stream, 60, FIND_PREV_KEY), 60);
    const auto reference = FfmpegPictures(path, 64, 48);
    ASSERT_EQ(reference.size(), 130u);
    for (int32_t i = 40; i < 130; ++i) {
        const auto frame = v.Frame(i);
        ASSERT_FALSE(frame.empty()) << "frame " << i;
        EXPECT_EQ(MaxDifference(frame.data() + 40, reference[size_t(i)], 64, 48), 0) << "frame " << i;
        if (i == 59) {
            EXPECT_EQ(AviGetFrameRunsAhead(v.getter), c.runsAheadInsideTheGop);
        }
    }
    EXPECT_TRUE(AviGetFrameRunsAhead(v.getter));
    EXPECT_EQ(AviGetFrameChunksFed(v.getter), 130u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RunFromDeepInALongGop,
                         testing::Values(DeepRunCase{"x264", "-c:v libx264 -g 60 -bf 0 -pix_fmt yuv420p", false},
                                         DeepRunCase{"zmbv", "-c:v zmbv -keyint_min 60 -pix_fmt pal8", true}),
                         [](const testing::TestParamInfo<DeepRunCase>& info) { return std::string(info.param.name); });

// Copies an ffmpeg clip with an empty chunk after every fifth one and one
// chunk cut short; `origin` gets, per written frame, the source frame whose
// picture it must show (-1: the broken one).
std::string WriteDamagedCopy(const std::string& path, int32_t broken, std::vector<int32_t>& origin) {
    const std::string out = path + ".damaged.avi";
    AviStream* src = nullptr;
    if (AVIStreamOpenFromFile(&src, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return "";
    AviStreamInfo info;
    AVIStreamInfo(src, &info);
    std::vector<uint8_t> format(4096);
    int32_t size = int32_t(format.size());
    AVIStreamReadFormat(src, 0, format.data(), &size);
    format.resize(size_t(size));
    AviFile* file = nullptr;
    AviStream* dst = nullptr;
    bool ok = AVIFileOpen(&file, out, OF_WRITE_CREATE) == 0 && AVIFileCreateStream(file, &dst, &info) == 0 &&
              AVIStreamSetFormat(dst, 0, format.data(), size) == 0;
    int32_t n = 0;
    for (int32_t i = 0; ok && i < AVIStreamLength(src); ++i) {
        int32_t bytes = 0;
        AVIStreamRead(src, i, 1, nullptr, 0, &bytes, nullptr);
        std::vector<uint8_t> chunk(static_cast<size_t>(bytes));
        AVIStreamRead(src, i, 1, chunk.data(), bytes, &bytes, nullptr);
        if (i == broken) chunk.resize(16);
        const bool key = AVIStreamFindSample(src, i, FIND_KEY) == i;
        ok = AVIStreamWrite(dst, n++, 1, chunk.data(), int32_t(chunk.size()), key ? AVIIF_KEYFRAME : 0, nullptr,
                            nullptr) == 0;
        origin.push_back(i == broken ? -1 : i);
        if (i % 5 != 4) continue;
        ok = ok && AVIStreamWrite(dst, n++, 1, nullptr, 0, 0, nullptr, nullptr) == 0;
        origin.push_back(origin.back());
    }
    if (dst) AVIStreamRelease(dst);
    if (file) AVIFileRelease(file);
    AVIStreamRelease(src);
    return ok ? out : "";
}

// Dropped frames repeat the picture before them and a broken chunk costs its
// own frame only, whether frame threads or worker threads decode or not.
class BrokenRun : public testing::TestWithParam<DecodeCase> {};

TEST_P(BrokenRun, EmptyAndBrokenChunksInALongRun) {
    const DecodeCase& c = GetParam();
    const std::string path = MakeClip(std::string("broken_") + c.name + ".avi", c.args, 60, c.size);
    ASSERT_FALSE(path.empty());
    const auto reference = FfmpegPictures(path, 64, 48);
    ASSERT_EQ(reference.size(), 60u);
    std::vector<int32_t> origin;
    const std::string damaged = WriteDamagedCopy(path, 40, origin);
    ASSERT_FALSE(damaged.empty());
    OpenVideo v(damaged);
    ASSERT_NE(v.getter, nullptr);
    AviGetFramePlayback(v.getter, true);
    ASSERT_EQ(v.length, int32_t(origin.size()));
    for (int32_t i = 0; i < v.length; ++i) {
        const auto frame = v.Frame(i);
        if (origin[size_t(i)] < 0) {
            EXPECT_TRUE(frame.empty()) << "the broken chunk's frame fails";
            continue;
        }
        ASSERT_FALSE(frame.empty()) << "frame " << i;
        EXPECT_EQ(MaxDifference(frame.data() + 40, reference[size_t(origin[size_t(i)])], 64, 48), 0) << "frame " << i;
    }
    EXPECT_TRUE(AviGetFrameRunsAhead(v.getter));
}

INSTANTIATE_TEST_SUITE_P(Codecs, BrokenRun,
                         testing::Values(DecodeCase{"huffyuv", "-c:v huffyuv -pix_fmt rgb24", "64x48"},
                                         DecodeCase{"mjpeg", "-c:v mjpeg -q:v 3", "64x48"}),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// A JPEG chunk of zeros holds no picture: its frame fails, reached by a jump
// or by a step, and the frames around it do not.
TEST(GetFrame, ChunkWithoutPictureFailsItsFrame) {
    const std::string path = MakeClip("zeroed.avi", "-c:v mjpeg", 14, "64x48");
    ASSERT_FALSE(path.empty());
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The eleventh chunk of the movie list (the header names '00dc' too).
    size_t at = bytes.find("movi");
    for (int n = 0; n <= 10 && at != std::string::npos; ++n) at = bytes.find("00dc", at + 1);
    ASSERT_NE(at, std::string::npos);
    uint32_t size = 0;
    memcpy(&size, bytes.data() + at + 4, 4);
    f.seekp(std::streamoff(at + 8));
    f.write(std::string(size, '\0').data(), std::streamsize(size));
    f.close();
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    EXPECT_TRUE(v.Frame(10).empty()) << "by a jump";
    EXPECT_FALSE(v.Frame(11).empty());
    for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(v.Frame(i).empty(), i == 10) << "stepping, frame " << i;
}

// 16-bit DIBs widen each colour by repeating its top bits, as libswscale
// does: every one of the 65,536 values, in rows whose width is no multiple
// of the pixels widened at a time.
struct SixteenBitCase {
    const char* name;
    uint32_t compression;
    uint32_t redMask;
    int greenBits;
};
void PrintTo(const SixteenBitCase& c, std::ostream* os) { *os << c.name; }

class SixteenBit : public testing::TestWithParam<SixteenBitCase> {};

uint8_t Replicate(uint32_t value, int bits) { return uint8_t(value << (8 - bits) | value >> (2 * bits - 8)); }

TEST_P(SixteenBit, EveryValueWidensByRepeatingItsTopBits) {
    const SixteenBitCase& c = GetParam();
    constexpr int32_t kWidth = 250;
    constexpr int32_t kHeight = 263;
    std::vector<uint8_t> format(52, 0);
    BitmapInfoHeader h;
    h.width = kWidth;
    h.height = kHeight;
    h.bitCount = 16;
    h.compression = c.compression;
    WriteBitmapHeader(h, format.data());
    const uint32_t masks[3] = {c.redMask, c.greenBits == 6 ? 0x07E0u : 0x03E0u, 0x001Fu};
    memcpy(format.data() + 40, masks, sizeof masks);
    if (c.compression != BI_BITFIELDS) format.resize(40);
    const size_t stride = DibStride(kWidth, 16);
    std::vector<uint8_t> chunk(stride * kHeight, 0);
    for (int32_t i = 0; i < kWidth * kHeight; ++i) {
        const uint16_t v = uint16_t(i);
        memcpy(chunk.data() + stride * size_t(i / kWidth) + 2 * size_t(i % kWidth), &v, 2);
    }
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.scale = 1;
    info.rate = 25;
    info.frame = {0, 0, kWidth, kHeight};
    const std::string path = TestDir() + "/sixteen_" + c.name + ".avi";
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path, OF_WRITE_CREATE), 0);
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), 0);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, format.data(), int32_t(format.size())), 0);
    ASSERT_EQ(AVIStreamWrite(stream, 0, 1, chunk.data(), int32_t(chunk.size()), AVIIF_KEYFRAME, nullptr, nullptr), 0);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    const auto pixels = v.Pixels(0);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    const int greenShift = 5;
    const int redShift = 5 + c.greenBits;
    for (int32_t i = 0; i < 65536; ++i) {
        const uint8_t* p = pixels.data() + 4 * size_t(i);
        const uint8_t want[4] = {Replicate(uint32_t(i) & 31, 5),
                                 Replicate((uint32_t(i) >> greenShift) & ((1u << c.greenBits) - 1), c.greenBits),
                                 Replicate((uint32_t(i) >> redShift) & 31, 5), 0xFF};
        ASSERT_EQ(memcmp(p, want, 4), 0) << "value " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SixteenBit,
                         testing::Values(SixteenBitCase{"rgb555", BI_RGB, 0x7C00, 5},
                                         SixteenBitCase{"rgb565_bitfields", BI_BITFIELDS, 0xF800, 6}),
                         [](const testing::TestParamInfo<SixteenBitCase>& info) { return std::string(info.param.name); });

TEST(GetFrame, DibHeaderIsThirtyTwoBitBottomUp) {
    const std::string path = MakeClip("header.avi", "-c:v mjpeg", 2, "90x60");
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    const auto f = v.Frame(0);
    ASSERT_EQ(f.size(), 40u + 90 * 60 * 4);
    BitmapInfoHeader h;
    ASSERT_TRUE(ReadBitmapHeader(f, h));
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 90);
    EXPECT_EQ(h.height, 60);
    EXPECT_EQ(h.bitCount, 32);
    EXPECT_EQ(h.compression, BI_RGB);
    EXPECT_EQ(h.sizeImage, 90u * 60 * 4);
}

TEST(GetFrame, OutOfRangeGivesNothing) {
    const std::string path = MakeClip("range.avi", "-c:v mjpeg", 3);
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    EXPECT_EQ(AVIStreamGetFrame(v.getter, -1), nullptr);
    EXPECT_EQ(AVIStreamGetFrame(v.getter, 3), nullptr);
    EXPECT_NE(AVIStreamGetFrame(v.getter, 2), nullptr);
}

TEST(GetFrame, SteppingForwardFeedsOneChunkAndJumpsStartAtTheKeyFrame) {
    const std::string path = MakeClip("steps.avi", "-c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p", 30);
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    const int32_t key = AVIStreamFindSample(v.stream, 12, FIND_PREV_KEY);
    ASSERT_GT(key, 0);
    ASSERT_NE(AVIStreamGetFrame(v.getter, 12), nullptr);
    const uint64_t afterJump = AviGetFrameChunksFed(v.getter);
    EXPECT_EQ(afterJump, uint64_t(12 - key + 1));
    ASSERT_NE(AVIStreamGetFrame(v.getter, 13), nullptr);
    EXPECT_EQ(AviGetFrameChunksFed(v.getter) - afterJump, 1u);
    const int32_t lastKey = AVIStreamFindSample(v.stream, 29, FIND_PREV_KEY);
    ASSERT_NE(AVIStreamGetFrame(v.getter, 29), nullptr);
    EXPECT_EQ(AviGetFrameChunksFed(v.getter) - afterJump - 1, uint64_t(29 - lastKey + 1));
}

TEST(GetFrame, ARestingGetterDecodesAfreshFromTheKeyFrame) {
    const std::string path = MakeClip("steps.avi", "-c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p", 30);
    OpenVideo v(path), fresh(path);
    ASSERT_NE(v.getter, nullptr);
    ASSERT_NE(AVIStreamGetFrame(v.getter, 13), nullptr);
    AviGetFrameRest(v.getter);
    AviGetFrameRest(v.getter);
    // The frame asked last and the ones after it, as a getter that never rested gives them.
    for (int32_t pos : {13, 14, 27}) {
        const uint64_t fed = AviGetFrameChunksFed(v.getter);
        const uint8_t* got = AVIStreamGetFrame(v.getter, pos);
        const uint8_t* want = AVIStreamGetFrame(fresh.getter, pos);
        ASSERT_NE(got, nullptr) << pos;
        ASSERT_NE(want, nullptr) << pos;
        EXPECT_EQ(memcmp(got, want, 40 + 96 * 64 * 4), 0) << pos;
        // Back at the frame asked last it starts from its key frame; then one chunk a step.
        const uint64_t want13 = 13 - 10 + 1;
        if (pos < 27) {
            EXPECT_EQ(AviGetFrameChunksFed(v.getter) - fed, pos == 13 ? want13 : 1u);
        }
    }
}

TEST(GetFrame, NoDecoderMeansNoGetter) {
    // An AVI whose FourCC no decoder knows: the MJPG codes renamed.
    const std::string path = MakeClip("nodecoder.avi", "-c:v mjpeg", 2);
    ASSERT_FALSE(path.empty());
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (size_t at = bytes.find("MJPG"); at != std::string::npos; at = bytes.find("MJPG", at)) bytes.replace(at, 4, "ZZZZ");
    std::ofstream(path, std::ios::binary) << bytes;
    AviFile* file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path, OF_READ_SHARE_DENY_WRITE), 0);
    AviStream* stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), 0);
    EXPECT_EQ(AVIStreamGetFrameOpen(stream, 1), nullptr);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

struct SampleCase {
    const char* file;
    // Cinepak from this encoder keeps code books across its key frames;
    // ffmpeg's own seek shows the same damage, so only stepping is exact.
    bool keyFramesStandAlone = true;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }

class Sample : public testing::TestWithParam<SampleCase> {};

TEST_P(Sample, DecodesLikeFfmpeg) {
    const std::string dir = SamplesDir();
    if (dir.empty()) GTEST_SKIP() << "no samples";
    const std::string path = dir + "/" + GetParam().file;
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    const auto reference = FfmpegPictures(path, v.width, v.height);
    ASSERT_FALSE(reference.empty()) << "ffmpeg decoded nothing";
    std::vector<std::vector<uint8_t>> sequential;
    for (int32_t i = 0; i < v.length; ++i) {
        sequential.push_back(v.Frame(v.start + i));
        ASSERT_FALSE(sequential.back().empty()) << "frame " << i;
    }
    // ffmpeg drops or repeats pictures by timestamps; each of ours must be one of its pictures.
    // Kept as strings: GCC 12 misreads the comparison of byte vectors in a set.
    std::set<std::string> theirs;
    for (const auto& r : reference) {
        const auto pixels = BottomUp(r, v.width, v.height);
        theirs.emplace(pixels.begin(), pixels.end());
    }
    int matched = 0;
    for (const auto& f : sequential) matched += theirs.count(std::string(f.begin() + 40, f.end())) ? 1 : 0;
    EXPECT_EQ(matched, v.length);
    if (!GetParam().keyFramesStandAlone) return;
    for (const int32_t i : {v.length - 1, v.length / 2, 0, 1}) {
        EXPECT_TRUE(v.Frame(v.start + i) == sequential[size_t(i)]) << "random access to frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Sample,
                         testing::Values(SampleCase{"cinepak_pcitva15.avi", false}, SampleCase{"h264_ref_10.avi"},
                                         SampleCase{"mpeg4_packed_bframes.avi"}, SampleCase{"msvideo1_clock-cram16.avi"},
                                         SampleCase{"tscc_oneminute.avi"}),
                         [](const testing::TestParamInfo<SampleCase>& info) { return TestNameOf(info.param.file); });

} // namespace

// Playback that cannot keep up skips frames: a skip forward inside a GOP
// decodes on from the last frame, never more chunks than the skip, and
// gives ffmpeg's picture; a skip over a key frame starts there.
TEST(GetFrame, PlaybackSkipsForwardWithoutDecodingTheGopAgain) {
    const std::string path = MakeClip("skip_gop.avi", "-c:v libx264 -g 60 -bf 0 -pix_fmt yuv420p", 90, "64x48");
    ASSERT_FALSE(path.empty());
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    AviGetFramePlayback(v.getter, true);
    const auto reference = FfmpegPictures(path, 64, 48);
    ASSERT_EQ(reference.size(), 90u);
    ASSERT_FALSE(v.Frame(40).empty());
    int32_t from = 40;
    for (const int32_t to : {43, 50, 58, 65}) {
        const uint64_t before = AviGetFrameChunksFed(v.getter);
        const auto frame = v.Frame(to);
        ASSERT_FALSE(frame.empty()) << "frame " << to;
        EXPECT_EQ(MaxDifference(frame.data() + 40, reference[size_t(to)], 64, 48), 0) << "frame " << to;
        EXPECT_LE(AviGetFrameChunksFed(v.getter) - before, uint64_t(to - from)) << "frame " << to;
        from = to;
    }
}
