// The re-encoding writer: a piece spliced before copied source frames must
// decode cleanly and look like the source; its sound is the source's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "export/export.h"
#include "media/audio.h"
#include "plan_fixture.h"
#include "platform/bytes.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "project/project.h"
#include "support/element_wave.h"

namespace {

// A 24-bit row of 5 pixels is 15 bytes and pads to 16, one of 6 is 18 and pads to 20, one of 7 is
// 21 and pads to 24. The result is that row size times the height, so 8x2 gives 48.
TEST(DibImageSize, RowsArePaddedToWholeWords) {
    struct Case {
        int32_t width, height, bits;
        uint32_t bytes;
    };
    // 32-bit rows need no padding: 5 pixels are 20 bytes, and three rows make 60. The depths 16
    // and 8 are expected to give 0.
    const Case cases[] = {
        {5, 1, 24, 16}, {6, 1, 24, 20}, {7, 1, 24, 24}, {8, 2, 24, 48}, {5, 3, 32, 60}, {640, 480, 32, 1228800},
        {4, 4, 16, 0},  {4, 4, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DibImageSize(c.width, c.height, c.bits), c.bytes) << c.width << "x" << c.height << "x" << c.bits;
}

struct SpliceCase {
    const char* name;
    const char* args; // ffmpeg's encoding of the source
    double minPsnr;   // 0: the piece is exact
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const SpliceCase& c, std::ostream* os) { *os << c.name; }

// The encoder takes the decoder's own 4:2:0 pictures, not their RGB: the
// finest lossy quantisers keep 45 dB and a lossless YUV code is exact.
const SpliceCase kSpliceCases[] = {
    {"mjpeg", "-c:v mjpeg -q:v 2", 45},
    {"x264_bframes", "-c:v libx264 -g 10 -keyint_min 10 -sc_threshold 0 -bf 3 -pix_fmt yuv420p", 45},
    {"xvid", "-c:v mpeg4 -vtag XVID -g 10 -bf 0 -sc_threshold 1000000000 -q:v 2", 45},
    {"xvid_bframes", "-c:v mpeg4 -vtag XVID -g 10 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 2", 45},
    {"utvideo_rgb", "-c:v utvideo -pix_fmt gbrp", 0},
    {"utvideo_yuv420", "-c:v utvideo -pix_fmt yuv420p", 0},
    {"huffyuv_yuv422", "-c:v huffyuv -pix_fmt yuv422p", 0},
};

class Splice : public PlanTest, public testing::WithParamInterface<SpliceCase> {};

// Re-encodes the frames from `start` to just before the next key frame, appends the source's own
// chunks from that key frame on, and writes both as one stream. ffmpeg then judges the copied
// part, and the program's own decoder judges every frame.
TEST_P(Splice, PieceBeforeCopiedFramesDecodesLikeTheSource) {
    const SpliceCase& c = GetParam();
    const std::string source = MakeAvi(std::string("splice_") + c.name + ".avi",
                                       "-f lavfi -i testsrc2=size=96x64:rate=30 -t 1 -vf hue=s=0.6 " + std::string(c.args));
    ASSERT_FALSE(source.empty());
    const int32_t el = Load(source, "src.avi");
    ASSERT_GE(el, 0) << BoxLog();
    AviStream* video = LoadpAviVideo[el];
    const uint32_t start = 3;
    // The search begins one frame later so that the piece holds at least one frame. When every
    // frame is a key frame, the key is 4 and the piece is frame 3 alone; a key frame at 10 gives
    // frames 3 to 9.
    const int32_t key = AVIStreamFindSample(video, int32_t(start) + 1, FIND_NEXT_KEY);
    ASSERT_GT(key, int32_t(start)) << "the source needs a key frame after the piece";
    const uint32_t last = uint32_t(key) - 1;
    // `last` is inclusive, hence the + 1 in the expected chunk count.
    ASSERT_EQ(AviCreateByReWriting(0, uint32_t(el), start, last), 1) << BoxLog();
    const std::vector<Chunk> piece = ReadChunks(ShortFileName(0));
    ASSERT_EQ(piece.size(), last - start + 1);
    // The piece opens the spliced file, so nothing comes before its first frame for it to depend
    // on.
    EXPECT_TRUE(piece.front().key);

    std::vector<Chunk> chunks = piece;
    const std::vector<Chunk> copied = ReadChunks(video, key, int32_t(LoadFrSuu[el]));
    chunks.insert(chunks.end(), copied.begin(), copied.end());
    // The first call passes no buffer and only fetches the size of the format block.
    int32_t formatSize = 0;
    AVIStreamReadFormat(video, 0, nullptr, &formatSize);
    std::vector<uint8_t> format(static_cast<size_t>(formatSize));
    AVIStreamReadFormat(video, 0, format.data(), &formatSize);
    const std::string out = work + "/spliced.avi";
    // Piece and copied chunks share the source's stream header and format block, so the piece has
    // to be decodable with the source's settings and not just its own.
    ASSERT_TRUE(WriteVideo(out, LoadStreamInfo[el], format, chunks));
    EXPECT_EQ(ToolComplaints(out), "");

    // Copied frames decode in ffmpeg exactly as in the source.
    const auto theirsSource = FfmpegRgb(source, 96, 64);
    const auto theirsSpliced = FfmpegRgb(out, 96, 64);
    // The two sizes are asserted first because the loop below indexes both lists.
    ASSERT_EQ(theirsSource.size(), LoadFrSuu[el]);
    ASSERT_EQ(theirsSpliced.size(), chunks.size());
    // Frame i of the spliced file is source frame start + i: after a piece of 7 frames, i = 7 is
    // source frame 10. The piece's own frames are left to the PSNR check below.
    for (size_t i = piece.size(); i < chunks.size(); ++i)
        EXPECT_EQ(theirsSpliced[i], theirsSource[start + i]) << "ffmpeg, frame " << i;
    // The piece's frames as the program shows them, against the source's.
    DecodedVideo spliced(out);
    ASSERT_TRUE(spliced.getter);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const std::string ours = spliced.Pixels(int32_t(i));
        // The source picture comes from the element's already open getter, so both sides pass
        // through the program's decoding. If it fails, the empty string makes Psnr return 0 and
        // the check fails.
        const std::string want = DibPixels(AVIStreamGetFrame(LoadpGetFrame[el], int32_t(start + i)));
        ASSERT_FALSE(ours.empty()) << "frame " << i;
        const double psnr = Psnr(ours, want);
        // 99 is what Psnr returns for identical pictures. Copied frames must reach it with any
        // codec, and the piece's frames only where minPsnr is 0.
        if (i >= piece.size() || c.minPsnr == 0)
            EXPECT_EQ(psnr, 99) << "frame " << i;
        else
            EXPECT_GE(psnr, c.minPsnr) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Splice, testing::ValuesIn(kSpliceCases),
                         [](const testing::TestParamInfo<SpliceCase>& info) { return std::string(info.param.name); });

struct SoundCase {
    const char* name;
    uint32_t rate;
    int channels;
    // Kept as text because it goes straight into the ffmpeg command.
    const char* seconds; // of sound; the video lasts 1 s
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

const SoundCase kSoundCases[] = {
    {"mono48k", 48000, 1, "1"},
    {"stereo22k_short", 22050, 2, "0.3"}, // ends inside the piece: silence follows
};

class PieceSound : public PlanTest, public testing::WithParamInterface<SoundCase> {};

// Returns all the sound as raw bytes and fills `format` with the stream's format block. If no
// audio stream opens, the result is empty and `format` is left as it was.
std::string ReadSound(const std::string& path, std::vector<uint8_t>& format) {
    AviStream* a = nullptr;
    if (AVIStreamOpenFromFile(&a, path, streamtypeAUDIO, 0, OF_READ_SHARE_DENY_WRITE) != 0) return "";
    int32_t size = 0;
    AVIStreamReadFormat(a, 0, nullptr, &size);
    format.resize(size_t(size));
    AVIStreamReadFormat(a, 0, format.data(), &size);
    int32_t bytes = 0;
    AVIStreamRead(a, 0, AVIStreamLength(a), nullptr, 0, &bytes, nullptr);
    std::string pcm(size_t(bytes), '\0');
    AVIStreamRead(a, 0, AVIStreamLength(a), pcm.data(), bytes, &bytes, nullptr);
    AVIStreamRelease(a);
    return pcm;
}

// The expected sound is built from the loaded element's wave data, cut at the same frame
// boundaries, and must equal the piece's sound byte for byte.
TEST_P(PieceSound, IsTheSourcesOwnSamplesAtTheFramesPositions) {
    const SoundCase& c = GetParam();
    const std::string source =
        MakeAvi(std::string("sound_") + c.name + ".avi",
                "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -f lavfi -i sine=f=300:sample_rate=" +
                    std::to_string(c.rate) + ":duration=" + c.seconds + " -t 1 -ac " + std::to_string(c.channels) +
                    " -c:v mjpeg -c:a pcm_s16le");
    ASSERT_FALSE(source.empty());
    const int32_t el = Load(source, "src.avi");
    ASSERT_GE(el, 0) << BoxLog();
    ASSERT_EQ(LoadWaveFmt[el].samplesPerSec, c.rate);
    // At 30000/1001 frames per second, frame 7 begins at about 0.234 s and frame 15 ends at about
    // 0.534 s, so sound lasting 0.3 s stops within this range.
    const uint32_t start = 7, last = 15;
    ASSERT_EQ(AviCreateByReWriting(3, uint32_t(el), start, last), 1) << BoxLog();
    const std::string piece = ShortFileName(3);
    EXPECT_EQ(ToolComplaints(piece), "");
    EXPECT_EQ(VideoFrames(piece), int32_t(last - start + 1));
    // The working files of the re-encoding must be gone after success too, not only after a
    // failure.
    EXPECT_FALSE(FileExists(kReWriteAviFile));
    EXPECT_FALSE(FileExists(kReWriteWavFile));

    std::vector<uint8_t> format;
    const std::string got = ReadSound(piece, format);
    ASSERT_GE(format.size(), 16u);
    // The format block is little-endian, with the channel count at offset 2 and the sample rate at
    // offset 4. One byte is enough for 1 or 2 channels, and three for rates such as 48000.
    EXPECT_EQ(format[2], c.channels);
    EXPECT_EQ(uint32_t(format[4] | format[5] << 8 | format[6] << 16), c.rate);
    const uint32_t block = LoadWaveFmt[el].blockAlign;
    // Both ends are taken from frame positions rather than from a length per frame. At 48 kHz a
    // frame lasts 1601.6 samples, so adding up a rounded length would drift.
    const int64_t a = FrameToSample(uint32_t(el), start, c.rate);
    const int64_t b = FrameToSample(uint32_t(el), last + 1, c.rate);
    // The buffer starts as zeros, which is silence in 16-bit PCM, and whatever the source cannot
    // fill stays that way.
    std::string want(size_t(b - a) * block, '\0');
    const size_t have = LoadWaveSize[el];
    // Both ends are limited to the sound that exists. If the source had ended before the piece
    // began, `from` and `to` would be equal and nothing would be copied.
    const size_t from = std::min(size_t(a) * block, have);
    const size_t to = std::min(size_t(b) * block, have);
    want.replace(0, to - from, ElementWaveBytes(uint32_t(el), from, to));
    ASSERT_EQ(got.size(), want.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print the raw sample data.
    EXPECT_TRUE(got == want);
}

INSTANTIATE_TEST_SUITE_P(Formats, PieceSound, testing::ValuesIn(kSoundCases),
                         [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// Each step of making the compressed stream that fails shows its own box and
// hands back no file or stream; the next call is free to succeed.
TEST_F(PlanTest, CompressedStreamFailuresShowTheirStepsBox) {
    const int32_t el = Load(MakeAvi("compressed_src.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 1 -c:v mjpeg"),
                            "src.avi");
    ASSERT_GE(el, 0) << BoxLog();
    const std::vector<uint8_t> format = ElementVideoFormat(uint32_t(el));
    ASSERT_GE(format.size(), 40u);
    // The codec code stands at offset 16 of the 40-byte bitmap header, which is why the size is
    // checked first.
    const uint32_t handler = Le32(format.data() + 16);
    struct Case {
        const char* name;
        std::string path;
        uint32_t codec;  // the stream's and its format's
        int32_t width; // of the frames handed to the compressor
        const char* box; // nullptr: the stream is made
    };
    // The first three cases fail and the last one succeeds, so it also shows that the failures
    // before it leave nothing behind that blocks a good call.
    const Case cases[] = {
        {"no_folder", "missing/piece.avi", handler, 64, "AVIFileOpen 失敗"},
        {"no_encoder", "piece.avi", FourCC('Z', 'Z', 'Z', 'Z'), 64, "圧縮設定をやりなおすなどしてください。"},
        {"other_size", "piece.avi", handler, 32,
         "AVIStreamSetFormat圧縮ストリームの作成に失敗しました。\r\n圧縮方式を変更するなどしてください。"},
        {"made", "piece.avi", handler, 64, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share one path, so a file from an earlier case is removed first.
        DeleteFilePath(c.path);
        ClearShownMessageBoxes();
        // The frame size reaches the compressor through these globals, while the format block
        // keeps the source's width of 64. A width of 32 therefore contradicts it.
        glGamenWidth = c.width;
        glGamenHeight = 48;
        AviStreamInfo info = LoadStreamInfo[el];
        info.fccHandler = c.codec;
        std::vector<uint8_t> codecFormat = format;
        // The format block gets the same codec code as the stream header, so the only mismatch
        // tested is the one the case names.
        Put32(codecFormat.data() + 16, c.codec);
        AviFile* file = nullptr;
        AviStream* stream = nullptr;
        const int made = CreateCompressedStream(c.path, info, &file, &stream, {}, codecFormat);
        if (!c.box) {
            EXPECT_EQ(made, 1);
            EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
            ASSERT_NE(stream, nullptr);
            // On success the caller owns both handles and releases the stream before the file.
            AVIStreamRelease(stream);
            AVIFileRelease(file);
            continue;
        }
        EXPECT_EQ(made, 0);
        // Both handles must be null after a failure, so the caller has nothing to release.
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(stream, nullptr);
        ASSERT_EQ(ShownMessageBoxes().size(), 1u) << BoxLog();
        EXPECT_EQ(ShownMessageBoxes()[0].text, c.box);
    }
}

// Whatever write fails, the piece is either complete or gone, and the user is told.
TEST_F(PlanTest, FullDiskLeavesACompletePieceOrNone) {
    const std::string source =
        MakeAvi("sound_full_disk.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=sample_rate=44100 "
                                       "-t 1 -c:v mjpeg -c:a pcm_s16le");
    const int32_t el = Load(source, "src.avi");
    ASSERT_GE(el, 0) << BoxLog();
    // A run without a limit gives the size of the finished piece, from which the budgets below are
    // scaled.
    ASSERT_EQ(AviCreateByReWriting(0, uint32_t(el), 2, 11), 1) << BoxLog();
    const int64_t size = FileSizeOf(ShortFileName(0));
    ASSERT_GT(size, 0);
    // Only the ends have a fixed outcome: a budget of 0 must fail and five times the piece's size
    // must succeed. Between them either result is accepted, as long as the piece is whole or gone.
    for (int64_t budget : {int64_t(0), size / 4, size / 2, size, size * 3 / 2, size * 2, size * 3, size * 5}) {
        // Without this, the piece of an earlier round could pass for the result of this one.
        DeleteFilePath(ShortFileName(0));
        ClearShownMessageBoxes();
        SetWriteBudget(budget);
        const int32_t made = AviCreateByReWriting(0, uint32_t(el), 2, 11);
        // Lifted straight after the call, so that none of the checks runs under the limit.
        SetWriteBudget(-1);
        if (budget == 0) {
            EXPECT_EQ(made, 0);
        }
        if (budget == size * 5) {
            EXPECT_EQ(made, 1) << BoxLog();
        }
        EXPECT_FALSE(FileExists(kReWriteAviFile)) << budget;
        EXPECT_FALSE(FileExists(kReWriteWavFile)) << budget;
        if (made) {
            // A reported success has to mean a whole piece: frames 2 to 11 inclusive are 10
            // frames.
            EXPECT_EQ(ToolComplaints(ShortFileName(0)), "") << budget;
            EXPECT_EQ(VideoFrames(ShortFileName(0)), 10) << budget;
            continue;
        }
        EXPECT_FALSE(FileExists(ShortFileName(0))) << budget;
        EXPECT_FALSE(ShownMessageBoxes().empty()) << budget;
    }
}

} // namespace
