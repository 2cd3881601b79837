// Our own key-frame encoders, judged by libavcodec's decoders through
// ffmpeg: the key frame gives back the source picture byte for byte, and a
// delta frame of the codec drawn on it gives what it gives on the source.
#include <gtest/gtest.h>

#include <cstring>

#include "codec_fixture.h"
#include "platform/avi.h"
#include "platform/avi/codec.h"
#include "support/stored_zlib.h"

namespace {

// Draws a synthetic picture, encodes it with our own encoders and checks the pixels ffmpeg reads
// back against a copy kept in memory. MakePicture fills a Picture from Value, WriteAvi stores
// chunks as an AVI, and DeltaFrame returns a hand-made delta chunk while applying the same change
// to the Picture it is given, so the expected result advances with the stream. The first suite
// checks a key frame followed by one delta frame. The second replaces the head of a longer stream
// with one re-encoded frame and compares the outcome with AviStreamOneFrameHead.
enum class Kind { Tscc, Msrle, Cscd };

// The compression value goes into the bitmap header; the kind picks how DeltaFrame packs its
// chunk.
struct OwnCase {
    const char* name;
    Kind kind;
    uint32_t compression;
    uint32_t bits;
    int32_t width;
    int32_t height;
};
void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kTscc = FourCC('t', 's', 'c', 'c');
constexpr uint32_t kCscd = FourCC('C', 'S', 'C', 'D');
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

// Odd sizes; 301 pixels hold runs and literal stretches longer than one code takes.
const OwnCase kCases[] = {
    {"tscc8", Kind::Tscc, kTscc, 8, 301, 9},
    {"tscc16", Kind::Tscc, kTscc, 16, 301, 9},
    {"tscc24", Kind::Tscc, kTscc, 24, 301, 9},
    {"tscc32", Kind::Tscc, kTscc, 32, 301, 9},
    {"tscc24_one_pixel", Kind::Tscc, kTscc, 24, 1, 1},
    {"msrle4", Kind::Msrle, kRle4, 4, 301, 9},
    {"msrle4_narrow", Kind::Msrle, kRle4, 4, 5, 3},
    {"msrle8", Kind::Msrle, kRle8, 8, 301, 9},
    {"msrle24", Kind::Msrle, FourCC('m', 'r', 'l', 'e'), 24, 301, 9},
    {"cscd16", Kind::Cscd, kCscd, 16, 301, 9},
    {"cscd24", Kind::Cscd, kCscd, 24, 301, 9},
    {"cscd32", Kind::Cscd, kCscd, 32, 301, 9},
};

// Depends on x and y alone, so a case draws the same picture on each run. The unsigned products
// wrap by design.
uint32_t Noise(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    return h * 2246822519u;
}

// Lines of one colour, of noise, of pairs, and of noise running into one colour.
uint32_t Value(int32_t x, int32_t y, int32_t width, uint32_t bits) {
    // Keeps a value inside what a pixel can hold: 15 at 4 bits, 255 at 8, five bits a channel at
    // 16. At 32 bits the fourth byte stays 0.
    const uint32_t mask = bits >= 24 ? 0xFFFFFF : bits == 16 ? 0x7FFF : (1u << bits) - 1;
    switch (y % 4) {
    case 0: return uint32_t(7 * y + 3) & mask;
    case 1: return Noise(x, y) & mask;
    case 2: return uint32_t(x / 2 * 5 + y) & mask;
    default: return (x < width / 2 ? Noise(x, y) : uint32_t(9 * y)) & mask;
    }
}

// The picture in the stream's layout: bottom-up DIB rows.
struct Picture {
    uint32_t bits = 0;
    int32_t width = 0, height = 0;
    size_t stride = 0;
    std::vector<uint8_t> rows;

    uint32_t At(int32_t x, int32_t line) const {
        const uint8_t* p = rows.data() + stride * size_t(line);
        if (bits == 4) return (p[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        uint32_t v = 0;
        memcpy(&v, p + size_t(x) * bits / 8, bits / 8);
        return v;
    }
    void Set(int32_t x, int32_t line, uint32_t v) {
        uint8_t* p = rows.data() + stride * size_t(line);
        if (bits == 4) {
            const int shift = x % 2 ? 0 : 4;
            // Clears one half of the byte and keeps the neighbour pixel in the other. The value
            // must fit in four bits, or it would spill into that neighbour.
            p[x / 2] = uint8_t((p[x / 2] & ~(0x0F << shift)) | (v << shift));
            return;
        }
        memcpy(p + size_t(x) * bits / 8, &v, bits / 8);
    }
    // What ffmpeg hands out: top-down rows, one byte per index.
    std::vector<uint8_t> Decoded() const {
        std::vector<uint8_t> out;
        for (int32_t y = height; y-- > 0;)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t v = At(x, y);
                // At 4 bits, bits / 8 is 0, so the max still yields one byte for the index. Row
                // padding is left out.
                for (uint32_t b = 0; b < std::max(bits / 8, 1u); ++b) out.push_back(uint8_t(v >> (8 * b)));
            }
        return out;
    }
};

Picture MakePicture(const OwnCase& c) {
    Picture p;
    p.bits = c.bits;
    p.width = c.width;
    p.height = c.height;
    // DIB rows are padded to four bytes: 301 pixels of 24 bits take 903 bytes and a stride of 904.
    // The assign below zeroes that padding.
    p.stride = DibStride(c.width, c.bits);
    p.rows.assign(p.stride * size_t(c.height), 0);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) p.Set(x, y, Value(x, y, c.width, c.bits));
    return p;
}

// A header and, up to 8 bits, a table of distinct colours.
std::vector<uint8_t> Format(const OwnCase& c, uint32_t compression) {
    BitmapInfoHeader h;
    h.width = c.width;
    h.height = c.height;
    h.bitCount = uint16_t(c.bits);
    h.compression = compression;
    // 16 entries at 4 bits, 256 at 8, none above, which makes the block 104, 1064 or 40 bytes
    // long.
    const uint32_t colours = c.bits <= 8 ? 1u << c.bits : 0;
    h.clrUsed = colours;
    std::vector<uint8_t> f(40 + 4 * colours, 0);
    WriteBitmapHeader(h, f.data());
    for (uint32_t i = 0; i < colours; ++i) {
        // Entries are stored blue, green, red and a zero byte. Blue equals the index, so no two
        // entries match even where the red product wraps.
        f[40 + 4 * i] = uint8_t(i);
        f[41 + 4 * i] = uint8_t(255 - i);
        f[42 + 4 * i] = uint8_t(i * 7);
    }
    return f;
}

AviStreamInfo Info(const OwnCase& c, uint32_t handler) {
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = handler;
    info.scale = 1;
    info.rate = 10;
    info.frame = {0, 0, c.width, c.height};
    return info;
}

bool WriteAvi(const std::string& path, const AviStreamInfo& info, const std::vector<uint8_t>& format,
              const std::vector<std::vector<uint8_t>>& chunks) {
    AviFile* file = nullptr;
    if (AVIFileOpen(&file, path, OF_WRITE_CREATE) != 0) return false;
    AviStream* s = nullptr;
    // The first failure stops the chain and skips the writes below, but the releases still run.
    // The stream pointer can still be null then, hence the test before its release.
    bool ok = AVIFileCreateStream(file, &s, &info) == 0 && AVIStreamSetFormat(s, 0, format.data(), int32_t(format.size())) == 0;
    for (size_t i = 0; ok && i < chunks.size(); ++i)
        ok = AVIStreamWrite(s, int32_t(i), 1, chunks[i].data(), int32_t(chunks[i].size()), i == 0 ? AVIIF_KEYFRAME : 0,
                            nullptr, nullptr) == 0;
    if (s) AVIStreamRelease(s);
    AVIFileRelease(file);
    return ok;
}

// A delta frame as the codec's own encoders write one: five pixels changed
// on the third line from the bottom (the top line of a smaller picture),
// further right with every step, everything else left as the last picture has it.
std::vector<uint8_t> DeltaFrame(const OwnCase& c, Picture& want, int32_t step = 0) {
    const int32_t line = std::min(2, c.height - 1);
    const int32_t x0 = std::min(4 + 6 * step, c.width - 1);
    const int32_t n = std::min(5, c.width - x0);
    if (c.kind == Kind::Cscd) {
        // CamStudio adds every byte of its frame to the last picture's.
        const size_t rowBytes = DibStride(c.width, c.bits);
        std::vector<uint8_t> diff(rowBytes * size_t(c.height), 0);
        for (int32_t x = x0; x < x0 + n; ++x) {
            for (uint32_t b = 0; b < c.bits / 8; ++b) diff[rowBytes * size_t(line) + size_t(x) * c.bits / 8 + b] = 1;
            uint32_t v = want.At(x, line);
            // Adds one to each byte by itself, without a carry into the next, as byte-wise adding
            // in a decoder does: 0x00FF becomes 0x0100, where adding 0x0101 as a whole would give
            // 0x0200.
            for (uint32_t b = 0; b < c.bits / 8; ++b) v = (v & ~(0xFFu << (8 * b))) | (((v >> (8 * b)) + 1) & 0xFF) << (8 * b);
            want.Set(x, line, v);
        }
        std::vector<uint8_t> chunk = {0x02, 0};
        const std::vector<uint8_t> z = StoredZlib(diff);
        chunk.insert(chunk.end(), z.begin(), z.end());
        return chunk;
    }
    // The xor with 1 to 5 gives each step of a source its own colour and touches the low three
    // bits alone, so a 4-bit index stays below 16.
    const uint32_t colour = Value(1, 1, c.width, c.bits) ^ uint32_t(1 + step);
    // RLE escape 0, 2 moves the position right by x0 and up by line, then a run of n pixels
    // follows. At 8 bits and step 0 the whole chunk is 0, 2, 4, 2, 5, colour, 0, 1.
    std::vector<uint8_t> rle = {0, 2, uint8_t(x0), uint8_t(line), uint8_t(n)};
    // A 4-bit run alternates between the two halves of its byte, so both hold the same colour. The
    // loop below adds nothing at this depth.
    if (c.bits == 4) rle.push_back(uint8_t(colour << 4 | colour));
    for (uint32_t b = 0; b < c.bits / 8; ++b) rle.push_back(uint8_t(colour >> (8 * b)));
    // Ends the bitmap here; pixels the codes did not reach keep the previous picture.
    rle.insert(rle.end(), {0, 1});
    for (int32_t x = x0; x < x0 + n; ++x) want.Set(x, line, colour);
    return c.kind == Kind::Tscc ? StoredZlib(rle) : rle;
}

// Size of one picture in ffmpeg's raw output: indexed pictures carry a palette of 256 four-byte
// entries after the pixels, so 301x9 at 8 bits takes 2709 + 1024 = 3733 bytes.
size_t DecodedBytes(const OwnCase& c) {
    const size_t pixels = size_t(c.width) * size_t(c.height);
    return c.bits <= 8 ? pixels + 1024 : pixels * (c.bits / 8);
}

class OwnEncoders : public testing::TestWithParam<OwnCase> {};

// From the decoder's own picture and from RGB pixels alike.
TEST_P(OwnEncoders, KeyFrameAndTheCodecsDeltaDecodeExactly) {
    const OwnCase& c = GetParam();
    const Picture source = MakePicture(c);
    const std::string raw = TestDir() + "/own_raw_" + c.name + ".avi";
    // The source goes through an uncompressed one-frame AVI first, so that the pixels and the
    // decoder's picture come from the same reading code as for a real file.
    ASSERT_TRUE(WriteAvi(raw, Info(c, 0), Format(c, 0), {source.rows}));
    OpenVideo src(raw);
    ASSERT_NE(src.getter, nullptr);
    const std::vector<uint8_t> pixels = src.Pixels(0);
    ASSERT_FALSE(pixels.empty());
    const DecodedPicture* own = AviGetFrameShownPicture(src.getter, pixels.data(), pixels.size());
    ASSERT_NE(own, nullptr);

    const std::vector<uint8_t> format = Format(c, c.compression);
    // The MSRLE cases share one handler code, while the format block still says RLE4, RLE8 or
    // mrle.
    const AviStreamInfo info = Info(c, c.kind == Kind::Msrle ? FourCC('m', 'r', 'l', 'e') : c.compression);
    // A null picture leaves the encoder nothing but the RGB pixels to work from; the result must
    // be equally exact.
    for (const bool viaPixels : {false, true}) {
        SCOPED_TRACE(viaPixels ? "from pixels" : "from the decoder's picture");
        AviCompressOptions options;
        std::vector<uint8_t> outFormat;
        VideoEncoder* e = VideoEncoderOpen(info, format, options, outFormat);
        ASSERT_NE(e, nullptr);
        std::vector<uint8_t> key;
        bool isKey = false;
        const bool encoded = VideoEncoderEncodeFrom(e, viaPixels ? nullptr : own, pixels.data(), false, key, isKey);
        VideoEncoderClose(e);
        ASSERT_TRUE(encoded);
        EXPECT_TRUE(isKey);
        // The hand-made delta chunk is laid out for this very format, so the encoder may not
        // change it.
        EXPECT_EQ(outFormat, format);

        // DeltaFrame turns this copy into the second expected picture, while source stays the
        // first.
        Picture next = source;
        const std::string out = TestDir() + "/own_" + c.name + (viaPixels ? "_pixels" : "") + ".avi";
        ASSERT_TRUE(WriteAvi(out, info, outFormat, {key, DeltaFrame(c, next)}));
        EXPECT_EQ(FfmpegErrors(out), "");
        const auto decoded = FfmpegNativePictures(out, DecodedBytes(c));
        ASSERT_EQ(decoded.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<uint8_t> want = (i == 0 ? source : next).Decoded();
            // Compares as many bytes as the expected picture has, so a palette following the
            // indexes is not looked at.
            EXPECT_TRUE(std::equal(want.begin(), want.end(), decoded[i].begin())) << (i == 0 ? "key frame" : "delta frame");
        }
    }
}

// Test names come from the table, so they have to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, OwnEncoders, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OwnCase>& info) { return std::string(info.param.name); });

// A source of the codec: a key frame, then delta frames.
std::string MakeOwnSource(const OwnCase& c) {
    const std::string raw = TestDir() + "/head_raw_" + c.name + ".avi";
    Picture picture = MakePicture(c);
    if (!WriteAvi(raw, Info(c, 0), Format(c, 0), {picture.rows})) return "";
    OpenVideo first(raw);
    const std::vector<uint8_t> pixels = first.Pixels(0);
    AviCompressOptions options;
    std::vector<uint8_t> format;
    const AviStreamInfo info = Info(c, c.compression);
    VideoEncoder* e = VideoEncoderOpen(info, Format(c, c.compression), options, format);
    std::vector<std::vector<uint8_t>> chunks(1);
    bool key = false;
    const bool ok = e && !pixels.empty() && VideoEncoderEncodeFrom(e, nullptr, pixels.data(), true, chunks[0], key);
    VideoEncoderClose(e);
    // The changes pile up in picture, because each delta builds on the frame before it. With the
    // key frame that makes six frames.
    for (int32_t step = 0; step < 5; ++step) chunks.push_back(DeltaFrame(c, picture, step));
    const std::string path = TestDir() + "/head_" + c.name + ".avi";
    return ok && WriteAvi(path, info, format, chunks) ? path : "";
}

struct HeadCase {
    const char* name;
    // Set in a case of our own codecs and null otherwise; ffmpegArgs is the reverse, and the test
    // picks the source by this pointer.
    const OwnCase* own;     // a source made of our key frame and the codec's delta frames
    const char* ffmpegArgs; // else a source made by ffmpeg
    bool oneFrame;
};
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

// The indexes stand for tscc16, msrle8 and cscd24, so reordering kCases changes what is tested
// here. The zmbv interval of 100 leaves frame 0 as the key frame before frame 2.
const HeadCase kHeadCases[] = {
    {"tscc", &kCases[1], nullptr, true},
    {"msrle", &kCases[7], nullptr, true},
    {"cscd", &kCases[10], nullptr, true},
    {"zmbv", nullptr, "-c:v zmbv -g 100 -pix_fmt bgr0", false},
};

class HeadRule : public testing::TestWithParam<HeadCase> {};

// One re-encoded key frame in place of frame 2, then the source's own delta
// frames: they decode to the source's pictures exactly where the rule says
// one frame is enough.
TEST_P(HeadRule, OneFrameExactlyWhereTheCopiedDeltaFramesStayExact) {
    const HeadCase& c = GetParam();
    const std::string path = c.own ? MakeOwnSource(*c.own) : MakeClip(std::string("head_") + c.name + ".avi", c.ffmpegArgs, 6);
    ASSERT_FALSE(path.empty());
    OpenVideo src(path);
    ASSERT_NE(src.getter, nullptr);
    // Frame 2 must depend on frame 0 through delta frames, otherwise the splice would prove
    // nothing.
    ASSERT_EQ(AVIStreamFindSample(src.stream, 2, FIND_PREV_KEY), 0);
    EXPECT_EQ(AviStreamOneFrameHead(src.stream), c.oneFrame);

    const std::vector<uint8_t> pixels = src.Pixels(2);
    ASSERT_FALSE(pixels.empty());
    AviCompressOptions options;
    options.state = src.Chunk(0);
    std::vector<uint8_t> format;
    VideoEncoder* e = VideoEncoderOpen(src.info, src.format, options, format);
    ASSERT_NE(e, nullptr);
    std::vector<std::vector<uint8_t>> chunks(1);
    bool key = false;
    const DecodedPicture* own = AviGetFrameShownPicture(src.getter, pixels.data(), pixels.size());
    const bool encoded = VideoEncoderEncodeFrom(e, own, pixels.data(), true, chunks[0], key);
    // A flushed chunk replaces what the encode call gave, and the last one flushed is kept, for
    // encoders that hand out their frame late.
    for (std::vector<uint8_t> rest; VideoEncoderFlush(e, rest, key);) chunks[0] = rest;
    VideoEncoderClose(e);
    ASSERT_TRUE(encoded);
    ASSERT_FALSE(chunks[0].empty());
    // With six source frames this adds 3, 4 and 5 behind the new head, four chunks in all.
    for (int32_t i = 3; i < AVIStreamLength(src.stream); ++i) chunks.push_back(src.Chunk(i));
    const std::string out = TestDir() + "/head_spliced_" + c.name + ".avi";
    ASSERT_TRUE(WriteAvi(out, src.info, format, chunks));

    const auto theirs = FfmpegPictures(path, src.width, src.height);
    const auto spliced = FfmpegPictures(out, src.width, src.height);
    ASSERT_GE(theirs.size(), 3u);
    // The splice lacks frames 0 and 1, so its first picture is compared with the source's third.
    // Equal counts are checked before std::equal runs, which keeps it inside both lists.
    const bool exact = FfmpegErrors(out).empty() && spliced.size() + 2 == theirs.size() &&
                       std::equal(spliced.begin(), spliced.end(), theirs.begin() + 2);
    // Holds in both directions: where the rule says one frame is not enough, an exact result fails
    // the test too.
    EXPECT_EQ(exact, c.oneFrame);
}

INSTANTIATE_TEST_SUITE_P(Codecs, HeadRule, testing::ValuesIn(kHeadCases),
                         [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

TEST(OwnEncoders, AppearInTheCompressorList) {
    const auto list = InstalledCompressors();
    // The blank after the code makes the match cover the whole code at the start of an entry.
    for (const char* fourcc : {"tscc ", "mrle ", "CSCD "})
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const std::string& e) { return e.rfind(fourcc, 0) == 0; }))
            << fourcc;
}

} // namespace
