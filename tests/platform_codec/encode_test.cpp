// Encoders: a re-encoded head spliced in front of copied source frames must
// decode as one stream, in our decoder and in ffmpeg.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "codec_fixture.h"
#include "platform/avi.h"
#include "platform/avi/codec.h"
#include "support/outside_tools.h"

namespace {

// The piece, then the source's chunks from `from` on, under one format block.
bool WriteSplice(const std::string& path, OpenVideo& src, const std::vector<uint8_t>& format,
                 const std::vector<Chunk>& piece, int32_t from) {
    // Writes the output file of the splice tests. Stream header and format block come first, then
    // the piece numbered from 0, then the source chunks numbered on from there without a gap. The
    // first failure stops further writes through `ok`, and the result tells the caller whether all
    // of them went through.
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return false;
    AviStream* out = nullptr;
    // The stream takes over the source's own header, so handler, rate and frame size match the
    // copied chunks. The format is the caller's choice: the source's block, or the one the encoder
    // returned.
    bool ok = AVIFileCreateStream(file, &out, &src.info) == 0 &&
              AVIStreamSetFormat(out, 0, format.data(), int32_t(format.size())) == 0;
    int32_t n = 0;
    for (const Chunk& c : piece)
        ok = ok && AVIStreamWrite(out, n++, 1, c.bytes.data(), int32_t(c.bytes.size()), c.key ? AVIIF_KEYFRAME : 0,
                                  nullptr, nullptr) == 0;
    // `from` and `end` are stream positions, not counts. A `from` equal to the end copies nothing
    // and leaves a file of the piece alone.
    const int32_t end = AVIStreamStart(src.stream) + AVIStreamLength(src.stream);
    for (int32_t i = from; ok && i < end; ++i) {
        const auto chunk = src.Chunk(i);
        // Searching for a key frame from i gives i back when i is one itself. The flag has to be
        // carried over, since the reader's key-frame searches and jumps rely on it.
        const bool key = AVIStreamFindSample(src.stream, i, FIND_KEY) == i;
        ok = AVIStreamWrite(out, n++, 1, chunk.data(), int32_t(chunk.size()), key ? AVIIF_KEYFRAME : 0, nullptr,
                            nullptr) == 0;
    }
    // Reached on failure too. `out` is still null when the stream could not be created, while the
    // file is open by now and must be released before a caller reads the path.
    if (out) AVIStreamRelease(out);
    AVIFileRelease(file);
    return ok;
}

// One source encoding for Splice. The PSNR limit covers the re-encoded head alone; the copied
// frames after it have to match exactly whatever its value.
struct EncodeCase {
    const char* name;
    const char* args;   // ffmpeg's encoding of the source
    double minPsnr;     // 0 = bit-exact
    const char* size = "96x64";
    bool viaPixels = false; // the encoder sees only the RGB pictures
};
// googletest finds this overload by argument-dependent lookup, so it has to stay in the struct's
// namespace. Without it a failing case is printed as raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// The names end up in file names and in test names, so they must be unique and made of letters,
// digits and underscores. Options such as `-g 8` are there to give the source a key frame after
// frame 0, which the test asserts.
const EncodeCase kEncodeCases[] = {
    {"mjpeg", "-c:v mjpeg -q:v 2", 45},
    {"x264", "-c:v libx264 -g 8 -bf 0 -pix_fmt yuv420p", 45},
    {"x264_bframes", "-c:v libx264 -g 8 -pix_fmt yuv420p", 45},
    // Pictures the piece's own headers would describe otherwise (a BT.709
    // matrix, full range) are encoded from their RGB.
    {"x264_bt709", "-c:v libx264 -g 8 -pix_fmt yuv420p -colorspace bt709", 40},
    {"x264_full_range", "-c:v libx264 -g 8 -pix_fmt yuvj420p", 40},
    {"mpeg4", "-c:v mpeg4 -vtag XVID -g 8 -q:v 2", 45},
    {"mpeg4_bframes", "-c:v mpeg4 -vtag XVID -g 8 -bf 2 -flags +cgop -sc_threshold 1000000000 -q:v 2", 45},
    {"mpeg4_global_vol", "-c:v mpeg4 -vtag DX50 -g 8 -flags +global_header -q:v 2", 45},
    {"huffyuv_rgb", "-c:v huffyuv -pix_fmt rgb24", 0},
    {"huffyuv_yuv", "-c:v huffyuv -pix_fmt yuv422p", 0},
    {"ffvhuff", "-c:v ffvhuff -pix_fmt yuv420p", 0},
    {"utvideo_rgb", "-c:v utvideo -pix_fmt gbrp", 0},
    {"utvideo_yuv", "-c:v utvideo -pix_fmt yuv420p", 0},
    {"utvideo_bt709", "-c:v utvideo -pix_fmt yuv422p -colorspace bt709", 0},
    {"ffv1_yuv420p", "-c:v ffv1 -g 8 -pix_fmt yuv420p", 0},
    {"ffv1_yuv422p", "-c:v ffv1 -g 8 -pix_fmt yuv422p", 0},
    // 4:2:0 through 8-bit RGB and back: the saturated bars of the test
    // pattern clip, which the encoder cannot undo.
    {"x264_via_pixels", "-c:v libx264 -g 8 -pix_fmt yuv420p", 40, "96x64", true},
    {"mpeg4_via_pixels", "-c:v mpeg4 -vtag XVID -g 8 -q:v 2", 40, "96x64", true},
    {"utvideo_yuv_via_pixels", "-c:v utvideo -pix_fmt yuv420p", 41.5, "96x64", true},
    {"ffv1", "-c:v ffv1 -g 8 -pix_fmt bgr0", 0},
    {"zmbv", "-c:v zmbv -keyint_min 8 -pix_fmt bgr0", 0},
    {"raw_bgr24", "-c:v rawvideo -pix_fmt bgr24", 0, "90x60"},
    {"raw_pal8", "-c:v rawvideo -pix_fmt pal8", 0, "90x60"},
    {"raw_rgb555", "-c:v rawvideo -pix_fmt rgb555le", 0},
    // Vector quantisers whose decoded pictures are coded again exactly.
    {"msvideo1", "-c:v msvideo1 -keyint_min 8", 0},
    {"cinepak", "-c:v cinepak -g 8", 0},
};

class Splice : public testing::TestWithParam<EncodeCase> {};

// Cuts the source at frame 1, encodes the frames up to the next key frame again and copies the
// rest behind them. The result is checked three ways: ffmpeg reports no errors, both decoders give
// the same pictures, and those pictures match the source's.
TEST_P(Splice, ReencodedHeadDecodesBeforeCopiedFrames) {
    const EncodeCase& c = GetParam();
    const std::string path = MakeClip(std::string("src_") + c.name + ".avi", c.args, 20, c.size);
    ASSERT_FALSE(path.empty());
    OpenVideo src(path);
    ASSERT_NE(src.getter, nullptr);
    // The last key frame at or before frame 9. With key frames at 0, 8 and 16 this is 8, so frames
    // 1 to 7 are encoded again; where every frame is a key frame it is 9.
    const int32_t key = AVIStreamFindSample(src.stream, 9, FIND_PREV_KEY);
    ASSERT_GE(key, 1) << "the source needs a key frame after its start";
    // Re-encode the frames before that key frame from frame 1 on, as a cut at frame 1 would.
    std::vector<uint8_t> outFormat;
    const auto piece = EncodeRange(src, 1, key - 1, outFormat, c.viaPixels);
    // One chunk for each frame of 1 to key - 1. An encoder that holds frames back for reordering
    // must have been drained, or the copied frames would move to earlier positions.
    ASSERT_EQ(int32_t(piece.size()), key - 1);
    // Nothing precedes the piece in the new file, so its first chunk has to decode without a
    // reference.
    EXPECT_TRUE(piece.front().key);
    const std::string out = TestDir() + "/splice_" + c.name + ".avi";
    // The source's format is written, not `outFormat`: the copied chunks depend on it, so the
    // piece must decode under that block as well.
    ASSERT_TRUE(WriteSplice(out, src, src.format, piece, key));
    EXPECT_EQ(FfmpegErrors(out), "");

    OpenVideo spliced(out);
    ASSERT_NE(spliced.getter, nullptr);
    const int32_t total = AVIStreamLength(spliced.stream);
    const auto theirs = FfmpegPictures(out, spliced.width, spliced.height);
    // An assertion rather than an expectation, because the loop below indexes `theirs` by our
    // frame numbers.
    ASSERT_EQ(int32_t(theirs.size()), total);
    for (int32_t i = 0; i < total; ++i) {
        const auto ours = spliced.Pixels(i);
        ASSERT_FALSE(ours.empty()) << "frame " << i;
        EXPECT_EQ(MaxDifference(ours.data(), theirs[size_t(i)], spliced.width, spliced.height), 0)
            << "ffmpeg sees frame " << i << " otherwise";
        const int32_t original = i < key - 1 ? i + 1 : i + 1;
        const auto want = src.Pixels(original);
        // Source frame 0 was cut away, so output frame i shows source frame i + 1 on both sides of
        // the seam. With key = 8, outputs 0 to 6 are the head (source 1 to 7) and output 7 is the
        // copied key frame 8. Copied frames must be identical even for lossy codecs, as their
        // chunks are unchanged.
        if (i >= key - 1 || c.minPsnr == 0) {
            EXPECT_TRUE(ours == want) << "frame " << i;
        } else {
            EXPECT_GE(Psnr(ours.data(), want.data(), src.width, src.height), c.minPsnr) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Splice, testing::ValuesIn(kEncodeCases),
                         [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// Places a re-encoded copy of frames 0 to 4 before the complete source, so the copied part starts
// at the source's very first chunk and the opening pictures appear twice.
TEST(Encoder, SamplePackedMpeg4HeadSplicesBeforeTheWholeFile) {
    const std::string dir = SamplesDir();
    if (dir.empty()) GTEST_SKIP() << "no samples";
    OpenVideo src(dir + "/mpeg4_packed_bframes.avi");
    ASSERT_NE(src.getter, nullptr);
    std::vector<uint8_t> outFormat;
    const auto piece = EncodeRange(src, 0, 4, outFormat);
    ASSERT_EQ(piece.size(), 5u);
    const std::string out = TestDir() + "/splice_packed.avi";
    ASSERT_TRUE(WriteSplice(out, src, src.format, piece, 0));
    EXPECT_EQ(FfmpegErrors(out), "");
    OpenVideo spliced(out);
    ASSERT_NE(spliced.getter, nullptr);
    for (int32_t i = 0; i < AVIStreamLength(spliced.stream); ++i) {
        const auto ours = spliced.Pixels(i);
        // Outputs 0 to 4 are the piece and the source starts over at output 5: output 7, for
        // example, is compared with source frame 2.
        const auto want = src.Pixels(i < 5 ? i : i - 5);
        ASSERT_FALSE(ours.empty());
        // The encoded frames may lose quality down to 45 dB, whereas the copied ones are held to
        // 99 dB, which leaves room for next to no difference.
        EXPECT_GE(Psnr(ours.data(), want.data(), src.width, src.height), i < 5 ? 45.0 : 99.0) << "frame " << i;
    }
}

// The decoder's own picture is handed over only with the pixels of the frame
// the getter gave out last: anything else drawn is encoded from its pixels.
// Cinepak codes whole 4x4 blocks only; a 100x75 recording's head is coded a
// row larger and shown, exactly, at the recording's size.
TEST(Encoder, SampleCinepakOfAnySizeGetsAnExactHead) {
    const std::string dir = SamplesDir();
    if (dir.empty()) GTEST_SKIP() << "no samples";
    OpenVideo src(dir + "/cinepak_pcitva15.avi");
    ASSERT_NE(src.getter, nullptr);
    // Guards the point of the test: a sample whose height is a multiple of 4 would need no extra
    // row.
    ASSERT_NE(src.height % 4, 0);
    std::vector<uint8_t> outFormat;
    // The frames before the next key frame, some of them in two strips.
    const auto piece = EncodeRange(src, 1, 64, outFormat);
    ASSERT_EQ(piece.size(), 64u);
    const std::string out = TestDir() + "/cinepak_sample_head.avi";
    // Uses the encoder's own format, since the head is coded larger than the source. Starting the
    // copy at the stream's length adds no source chunks, so the file holds the 64 encoded frames
    // alone.
    ASSERT_TRUE(WriteSplice(out, src, outFormat, piece, src.length));
    EXPECT_EQ(FfmpegErrors(out), "");
    OpenVideo back(out);
    ASSERT_NE(back.getter, nullptr);
    for (int32_t i = 0; i < 64; ++i) {
        const auto ours = back.Pixels(i);
        ASSERT_FALSE(ours.empty()) << "frame " << i;
        // The piece began at source frame 1, hence the shift by one. The comparison is byte for
        // byte, so neither the extra row nor the vector coding may show.
        EXPECT_TRUE(ours == src.Pixels(i + 1)) << "frame " << i;
    }
}

TEST(Encoder, OwnPictureGoesOnlyWithTheLastFramesPixels) {
    const std::string path = MakeClip("src_own_picture.avi", "-c:v libx264 -g 8 -pix_fmt yuv420p");
    ASSERT_FALSE(path.empty());
    OpenVideo src(path);
    ASSERT_NE(src.getter, nullptr);
    // The order matters: frame 5 is fetched last, so the getter's current picture belongs to it
    // and the pixels of frame 4 are out of date.
    const auto fourth = src.Pixels(4);
    auto fifth = src.Pixels(5);
    ASSERT_FALSE(fourth.empty());
    ASSERT_FALSE(fifth.empty());
    EXPECT_NE(AviGetFrameShownPicture(src.getter, fifth.data(), fifth.size()), nullptr);
    EXPECT_EQ(AviGetFrameShownPicture(src.getter, fourth.data(), fourth.size()), nullptr);
    // The right pixels with one 4-byte pixel missing from the size are refused too.
    EXPECT_EQ(AviGetFrameShownPicture(src.getter, fifth.data(), fifth.size() - 4), nullptr);
    // The fourth byte of a pixel is not part of the picture.
    for (size_t i = 3; i < fifth.size(); i += 4) fifth[i] = 0;
    EXPECT_NE(AviGetFrameShownPicture(src.getter, fifth.data(), fifth.size()), nullptr);
    // The index must not fall on an ignored fourth byte. A 96x64 picture has 24576 bytes, so the
    // middle is 12288, a multiple of 4 and therefore the first colour byte of a pixel. A change of
    // one bit there is enough to lose the match.
    fifth[fifth.size() / 2] ^= 1;
    EXPECT_EQ(AviGetFrameShownPicture(src.getter, fifth.data(), fifth.size()), nullptr);
    EXPECT_EQ(AviGetFrameShownPicture(nullptr, fifth.data(), fifth.size()), nullptr);
}

struct RunAheadCase {
    const char* name;
    const char* args;
    double minPsnr; // 0 = bit-exact
};
void PrintTo(const RunAheadCase& c, std::ostream* os) { *os << c.name; }

class RunAhead : public testing::TestWithParam<RunAheadCase> {};

// Playback hands decoding to frame threads that work ahead: the picture
// handed over is still the one of the frame asked, B-frames reordered.
TEST_P(RunAhead, OwnPicturesAreTheAskedFrames) {
    const RunAheadCase& c = GetParam();
    const std::string path = MakeClip(std::string("src_run_ahead_") + c.name + ".avi", c.args, 30);
    ASSERT_FALSE(path.empty());
    OpenVideo playing(path);
    ASSERT_NE(playing.getter, nullptr);
    // Has to be switched on before the first frame is fetched, so that the whole of EncodeRange
    // runs on a getter in playback mode.
    AviGetFramePlayback(playing.getter, true);
    std::vector<uint8_t> outFormat;
    const auto piece = EncodeRange(playing, 0, 29, outFormat);
    // Proves that decoding really did run ahead during the encode; otherwise the comparisons below
    // would pass without testing the hand-over.
    EXPECT_TRUE(AviGetFrameRunsAhead(playing.getter));
    ASSERT_EQ(piece.size(), 30u);
    const std::string out = TestDir() + "/run_ahead_" + c.name + ".avi";
    // Copying from position 30, the end of the 30-frame clip, adds nothing: each picture in the
    // output went through the encoder.
    ASSERT_TRUE(WriteSplice(out, playing, playing.format, piece, 30));
    EXPECT_EQ(FfmpegErrors(out), "");
    // The reference is a second getter on the same clip without playback. A picture handed over
    // for the wrong frame would show up as a mismatch against it.
    OpenVideo src(path);
    OpenVideo back(out);
    ASSERT_NE(back.getter, nullptr);
    for (int32_t i = 0; i < 30; ++i) {
        const auto ours = back.Pixels(i);
        const auto want = src.Pixels(i);
        ASSERT_FALSE(ours.empty()) << "frame " << i;
        if (c.minPsnr == 0) {
            EXPECT_TRUE(ours == want) << "frame " << i;
        } else {
            EXPECT_GE(Psnr(ours.data(), want.data(), src.width, src.height), c.minPsnr) << "frame " << i;
        }
    }
}

const RunAheadCase kRunAheadCases[] = {
    {"x264_bframes", "-c:v libx264 -g 30 -bf 3 -pix_fmt yuv420p", 45},
    {"utvideo_yuv", "-c:v utvideo -pix_fmt yuv420p", 0},
};

INSTANTIATE_TEST_SUITE_P(Codecs, RunAhead, testing::ValuesIn(kRunAheadCases),
                         [](const testing::TestParamInfo<RunAheadCase>& info) { return std::string(info.param.name); });

// The trailing space of "DIB " is not allowed in a googletest name, and the same name goes into
// the output path.
std::string NameOf(const std::string& fourcc) { return fourcc == "DIB " ? "DIB" : fourcc; }

// A stream made from nothing but its handler and size, as a fresh compressed
// stream is: every FourCC of the list must write what that FourCC means.
class BareHeader : public testing::TestWithParam<const char*> {};

// Opens the encoder on a plain 24-bit header, codes ten synthetic pictures, writes them under the
// format the encoder returned and compares our decode with ffmpeg's. The input pictures are not
// compared, because several of these codecs are lossy.
TEST_P(BareHeader, FramesDecodeAsTheFourCCSays) {
    const std::string fourcc = GetParam();
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    // Uncompressed video has no FourCC of its own here: the handler, and with it the header's
    // compression field below, is 0, which is BI_RGB.
    info.fccHandler = fourcc == "DIB " ? 0 : FourCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
    info.scale = 1;
    info.rate = 25;
    info.frame = {0, 0, 64, 48};
    std::vector<uint8_t> header(40, 0);
    BitmapInfoHeader h;
    h.width = 64;
    h.height = 48;
    h.bitCount = 24;
    h.compression = info.fccHandler;
    WriteBitmapHeader(h, header.data());
    AviCompressOptions options;
    // With ten frames, an interval of 4 asks for further key frames inside the run as well as
    // delta frames between them.
    options.keyFrameEvery = 4;
    std::vector<uint8_t> outFormat;
    VideoEncoder* e = VideoEncoderOpen(info, header, options, outFormat);
    ASSERT_NE(e, nullptr);
    std::vector<Chunk> chunks;
    std::vector<uint8_t> pixels(64 * 48 * 4);
    Chunk c;
    for (int n = 0; n < 10; ++n) {
        // A pattern that wraps at 256 and moves by 13 with every frame, so no picture repeats the
        // one before it. Byte 1 of frame 2, for example, is 7 + 26 = 33.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + size_t(n) * 13);
        // Null stands for the decoder's own picture: there is no source stream here, so the
        // encoder has the pixels alone to work from.
        ASSERT_TRUE(VideoEncoderEncodeFrom(e, nullptr, pixels.data(), false, c.bytes, c.key));
        // An empty chunk means the encoder is holding the frame back. It comes out of a later call
        // or of the flush loop below, which has to run before the encoder is closed; after that
        // all ten chunks must be there.
        if (!c.bytes.empty()) chunks.push_back(c);
    }
    while (VideoEncoderFlush(e, c.bytes, c.key)) chunks.push_back(c);
    VideoEncoderClose(e);
    ASSERT_EQ(chunks.size(), 10u);
    const std::string out = TestDir() + "/bare_" + NameOf(fourcc) + ".avi";
    AviFile* file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, out, OF_WRITE_CREATE), 0);
    AviStream* stream = nullptr;
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), 0);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, outFormat.data(), int32_t(outFormat.size())), 0);
    for (int32_t n = 0; n < int32_t(chunks.size()); ++n)
        ASSERT_EQ(AVIStreamWrite(stream, n, 1, chunks[size_t(n)].bytes.data(), int32_t(chunks[size_t(n)].bytes.size()),
                                 chunks[size_t(n)].key ? AVIIF_KEYFRAME : 0, nullptr, nullptr),
                  0);
    // Stream and file are released before ffmpeg and OpenVideo read the path, so both see the
    // finished file.
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    EXPECT_EQ(FfmpegErrors(out), "");
    OpenVideo back(out);
    ASSERT_NE(back.getter, nullptr);
    const auto theirs = FfmpegPictures(out, 64, 48);
    ASSERT_EQ(theirs.size(), 10u);
    for (int32_t n = 0; n < 10; ++n) {
        const auto ours = back.Pixels(n);
        ASSERT_FALSE(ours.empty()) << "frame " << n;
        EXPECT_EQ(MaxDifference(ours.data(), theirs[size_t(n)], 64, 48), 0) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(FourCCs, BareHeader,
                         testing::Values("MJPG", "H264", "XVID", "DIVX", "FMP4", "HFYU", "FFVH", "ULRG", "ULRA", "ULY0",
                                         "ULY2", "ULY4", "ULH0", "ULH2", "ULH4", "FFV1", "ZMBV", "MSVC", "CRAM", "cvid",
                                         "ZLIB", "MAGY", "tscc", "mrle", "CSCD", "DIB ",
                                         // FourCCs as other recorders spell them
                                         "msvc", "cram", "CVID"),
                         [](const testing::TestParamInfo<const char*>& info) { return NameOf(info.param); });

TEST(Encoder, UnknownFourCCHasNoEncoder) {
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = FourCC('Z', 'Z', 'Z', 'Z');
    info.frame = {0, 0, 64, 48};
    AviCompressOptions options;
    std::vector<uint8_t> outFormat;
    EXPECT_EQ(VideoEncoderOpen(info, {}, options, outFormat), nullptr);
    // Decoders without an encoder refuse as well.
    info.fccHandler = FourCC('T', 'S', 'C', '2');
    EXPECT_EQ(VideoEncoderOpen(info, {}, options, outFormat), nullptr);
    info.fccHandler = FourCC('M', 'P', 'G', '4'); // MS-MPEG-4 v1
    EXPECT_EQ(VideoEncoderOpen(info, {}, options, outFormat), nullptr);
}

// The one question the save asks before it starts, on real streams.
struct CanCompressCase {
    const char* name;
    const char* args;
    bool can;
};
void PrintTo(const CanCompressCase& c, std::ostream* os) { *os << c.name; }

class CanCompress : public testing::TestWithParam<CanCompressCase> {};

TEST_P(CanCompress, AnswersWhetherAHeadCanBeEncoded) {
    const CanCompressCase& c = GetParam();
    const std::string path = MakeClip(std::string("can_") + c.name + ".avi", c.args, 12);
    ASSERT_FALSE(path.empty());
    OpenVideo src(path);
    ASSERT_NE(src.stream, nullptr);
    // Frame 5 lies inside a GOP for the cases with `-g 4`, so a cut there needs a re-encoded head.
    // The answer comes from the stream alone, without a getter.
    EXPECT_EQ(AVIStreamCanCompressAt(src.stream, 5), c.can);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CanCompress,
    testing::Values(CanCompressCase{"mjpeg", "-c:v mjpeg", true}, CanCompressCase{"msvideo1", "-c:v msvideo1", true},
                    CanCompressCase{"cinepak", "-c:v cinepak -g 4", true},
                    // Our piece's VOL would replace one that asks for data partitioning.
                    CanCompressCase{"mpeg4_data_partitioned",
                                    "-c:v mpeg4 -vtag XVID -flags +global_header -data_partitioning 1 -g 4", false}),
    [](const testing::TestParamInfo<CanCompressCase>& info) { return std::string(info.param.name); });

TEST(Encoder, CompressorListNamesFourCCs) {
    const auto list = InstalledCompressors();
    ASSERT_FALSE(list.empty());
    bool mjpg = false;
    for (const auto& entry : list) {
        // An entry is a four-character code, a space and at least one character of description.
        // The code is read from the first four places, so the space must be at index 4.
        EXPECT_GT(entry.size(), 5u);
        EXPECT_EQ(entry[4], ' ');
        // Searching backwards from position 0 can match at the very start only, which makes this a
        // prefix test.
        mjpg = mjpg || entry.rfind("MJPG ", 0) == 0;
    }
    EXPECT_TRUE(mjpg);
}

// --- Microsoft Video 1 coded exactly -----------------------------------------

// A stream no encoder wrote: every block a random code of a kind the decoder
// knows (one, two or eight colours, skips after the first frame), its colours
// often ones that are hard to code again (bit 15 set or clear, the values a
// one-colour block cannot carry, repeats).
class RandomMsvideo1 {
public:
    RandomMsvideo1(int bits, int blocks) : bits_(bits), blocks_(blocks) {}

    std::vector<uint8_t> Chunk(bool key) {
        std::vector<uint8_t> out;
        for (int left = blocks_; left > 0;) {
            // A key frame draws from kinds 0 to 2. Kind 3 skips blocks, which keeps what the
            // previous picture had there, and the first frame has no previous picture.
            const uint32_t kind = rng_() % (key ? 3 : 4);
            if (kind == 3) {
                const int n = std::min(left, 1 + int(rng_() % 40));
                // A skip is a word with 0x84 in its high byte and the count in the low bits: five
                // blocks give 0x8405, stored as 05 84. The count is limited to the blocks left, so
                // a run cannot pass the end of the picture.
                Put(out, uint32_t(0x84 + (n >> 8)) << 8 | uint32_t(n & 0xFF));
                left -= n;
                continue;
            }
            if (bits_ == 16) Block16(kind, out);
            else Block8(kind, out);
            left -= 1;
        }
        // A zero word after the last block ends the chunk.
        Put(out, 0);
        return out;
    }

private:
    // Words are stored low byte first, as the format expects.
    static void Put(std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    uint16_t Colour() {
        static const uint16_t kHard[] = {0x0000, 0x7FFF, 0x8000, 0xFFFF, 0x8421, 0x87FF, 0x0421, 0x8400};
        return rng_() % 2 ? kHard[rng_() % std::size(kHard)] : uint16_t(rng_());
    }
    void Block16(uint32_t kind, std::vector<uint8_t>& out) {
        if (kind == 0) {
            uint16_t v = uint16_t(Colour() | 0x8000);
            // High bytes 0x84 to 0x87 mean a skip, and exactly those give 0x21 when shifted.
            // Clearing bit 10 moves the value out of that range: 0x8421 becomes 0x8021, still a
            // one-colour block since bit 15 stays set.
            if ((v >> 10) == 0x21) v ^= 0x0400; // that one would be a skip
            Put(out, v);
            return;
        }
        // The word that says which pixel takes which colour. Its bit 15 must be clear, or the
        // decoder would read a one-colour block or a skip.
        Put(out, rng_() & 0x7FFF);
        // Bit 15 of the first colour tells the two kinds apart: clear for two colours, set for
        // eight. The remaining one or seven follow with bit 15 left random, because a copy that is
        // exact has to keep it.
        Put(out, kind == 1 ? Colour() & 0x7FFF : Colour() | 0x8000);
        for (int i = kind == 1 ? 1 : 7; i > 0; --i) Put(out, Colour());
    }
    void Block8(uint32_t kind, std::vector<uint8_t>& out) {
        // The second byte marks a one-colour block. The values leave out 0x84 to 0x87, which would
        // be read as skips.
        static const uint8_t kOneColour[] = {0x80, 0x81, 0x83, 0x88, 0x8F};
        // Three times out of four an index from 0 to 5, so that colours repeat within and between
        // blocks; otherwise any palette entry.
        const uint8_t first = uint8_t(rng_() % 4 ? rng_() % 6 : rng_());
        if (kind == 0) {
            out.push_back(first);
            out.push_back(kOneColour[rng_() % std::size(kOneColour)]);
            return;
        }
        out.push_back(uint8_t(rng_()));
        // The second byte of the pixel flags also selects the kind: below 0x80 is two colours,
        // 0x90 to 0xFF is eight. The range between belongs to one-colour blocks and skips.
        out.push_back(kind == 1 ? uint8_t(rng_() & 0x7F) : uint8_t(0x90 + rng_() % 0x70));
        out.push_back(first);
        for (int i = kind == 1 ? 1 : 7; i > 0; --i) out.push_back(uint8_t(rng_() % 4 ? rng_() % 6 : rng_()));
    }

    int bits_;
    int blocks_;
    // The fixed seed gives the same streams on every run, so a failure can be repeated. The state
    // carries on from chunk to chunk, which makes the frames differ.
    std::mt19937 rng_{20240611};
};

// 8-bit streams carry 256 colours, each four times over: a coding from RGB
// would pick other entries than the decoder's.
std::string WriteRandomMsvideo1(const std::string& name, int bits, int width, int height, int frames) {
    const std::string path = TestDir() + "/" + name;
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = FourCC('C', 'R', 'A', 'M');
    info.scale = 1;
    info.rate = 25;
    info.frame = {0, 0, width, height};
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = uint16_t(bits);
    h.compression = info.fccHandler;
    h.clrUsed = bits == 8 ? 256 : 0;
    // The palette follows the 40-byte header at four bytes an entry: 1064 bytes for 8-bit streams,
    // 40 for 16-bit ones.
    std::vector<uint8_t> format(40 + h.clrUsed * 4);
    WriteBitmapHeader(h, format.data());
    for (uint32_t i = 0; i < h.clrUsed; ++i) {
        // Colours are stored blue, green, red and repeat every 64 entries. Entries 6, 70, 134 and
        // 198 are all (24, 237, 222), so RGB alone cannot tell which index a pixel had.
        format[40 + i * 4] = uint8_t((i % 64) * 4);
        format[41 + i * 4] = uint8_t(255 - (i % 64) * 3);
        format[42 + i * 4] = uint8_t((i % 64) * 37);
    }
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return "";
    AviStream* out = nullptr;
    bool ok = AVIFileCreateStream(file, &out, &info) == 0 &&
              AVIStreamSetFormat(out, 0, format.data(), int32_t(format.size())) == 0;
    // Counts whole 4x4 blocks only: 70x50 gives 17 * 12 = 204, and the pixels left over at the
    // edges have no code in the chunk.
    RandomMsvideo1 source(bits, (width / 4) * (height / 4));
    for (int32_t n = 0; ok && n < frames; ++n) {
        const auto chunk = source.Chunk(n == 0);
        ok = AVIStreamWrite(out, n, 1, chunk.data(), int32_t(chunk.size()), n == 0 ? AVIIF_KEYFRAME : 0, nullptr,
                            nullptr) == 0;
    }
    if (out) AVIStreamRelease(out);
    AVIFileRelease(file);
    return ok ? path : "";
}

// The MD5 of each picture as ffmpeg decodes it, in the decoder's own layout
// (16-bit samples with their bit 15, palette indices with their palette).
std::vector<std::string> FrameHashes(const std::string& path) {
    std::vector<std::string> hashes;
    std::istringstream lines(
        RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -f framemd5 - 2>/dev/null"));
    // Lines starting with # are framemd5's header. In the others the hash is the last
    // comma-separated field; the padding in front of it is kept, which does no harm as both sides
    // are read the same way.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

struct ExactCase {
    const char* name;
    int bits;      // random stream of this depth; 0: `source` instead
    int width;
    int height;
    const char* source; // ffmpeg's encoding, or a sample file's name
};
void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

const ExactCase kExactCases[] = {
    {"random16", 16, 64, 48, nullptr},
    {"random16_odd_size", 16, 70, 50, nullptr},
    {"random8", 8, 64, 48, nullptr},
    {"random8_odd_size", 8, 70, 50, nullptr},
    {"ffmpeg16", 0, 96, 64, "-c:v msvideo1 -g 100"},
    {"sample_clock16", 0, 148, 148, "msvideo1_clock-cram16.avi"},
};

std::string ExactSource(const ExactCase& c, int frames) {
    const std::string name = std::string("exact_") + c.name + ".avi";
    // Must come first: the random cases have a null `source`, which the next line reads. After
    // that a leading dash tells ffmpeg arguments from a sample's file name.
    if (c.bits) return WriteRandomMsvideo1(name, c.bits, c.width, c.height, frames);
    if (c.source[0] == '-') return MakeClip(name, c.source, frames, std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string dir = SamplesDir();
    return dir.empty() ? "" : dir + "/" + c.source;
}

// A head cut off the key frame is coded again, and the source's delta frames
// after it are copied: every picture is the source's, byte for byte.
class ExactMsvideo1 : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactMsvideo1, HeadAndTheDeltaFramesAfterItDecodeToTheSourcesBytes) {
    const ExactCase& c = GetParam();
    const std::string path = ExactSource(c, 8);
    // An empty path is excused for the sample file alone. For a generated source it means that
    // making the clip failed, and the assertion below reports it.
    if (path.empty() && !c.bits && c.source[0] != '-') GTEST_SKIP() << "no samples";
    ASSERT_FALSE(path.empty());
    OpenVideo src(path);
    ASSERT_NE(src.getter, nullptr);
    // Frame 7 must still depend on the key frame at 0. The copied chunks from 4 on are then deltas
    // that build on the re-encoded head, so a single wrong sample in the head can carry on into
    // them.
    ASSERT_EQ(AVIStreamFindSample(src.stream, 7, FIND_PREV_KEY), 0) << "the source needs delta frames only";
    std::vector<uint8_t> outFormat;
    const auto piece = EncodeRange(src, 1, 3, outFormat);
    ASSERT_EQ(piece.size(), 3u);
    EXPECT_TRUE(piece.front().key);
    const std::string out = TestDir() + "/exact_out_" + c.name + ".avi";
    ASSERT_TRUE(WriteSplice(out, src, outFormat, piece, 4));
    EXPECT_EQ(FfmpegErrors(out), "");
    // Compares hashes of the decoder's native samples instead of BGRA pixels, which would hide a
    // changed bit 15 or a different index of the same colour.
    auto want = FrameHashes(path);
    ASSERT_GE(want.size(), 8u);
    want.erase(want.begin());
    // The output holds 3 encoded frames and length - 4 copied ones, so length - 1 in all: 7 for an
    // 8-frame source. Source frame 0, erased above, has no counterpart there.
    want.resize(size_t(src.length - 1));
    EXPECT_EQ(FrameHashes(out), want);
}

INSTANTIATE_TEST_SUITE_P(Streams, ExactMsvideo1, testing::ValuesIn(kExactCases),
                         [](const testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace
