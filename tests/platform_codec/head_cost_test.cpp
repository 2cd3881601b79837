// A re-encoded head of a lossy screen recording costs about what the
// recording itself does: every picture at 45 dB or more against the decoded
// source, at most three times the source's bytes per frame over its GOP.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec_fixture.h"
#include "platform/avi.h"
#include "platform/avi/codec.h"

namespace {

const char* const kFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int32_t kGop = 90;
constexpr int32_t kCut = 30;

// A desktop: a window of text that scrolls a line at a time while a line
// is typed, a counting title, a clock.
std::string ScreenClip(const std::string& name, const std::string& codecArgs) {
    const std::string dir = TestDir();
    const std::string text = dir + "/lines.txt";
    FILE* f = fopen(text.c_str(), "w");
    if (!f) return "";
    for (int i = 0; i < 40; ++i) fprintf(f, "%02d  int Cut(uint32_t frame) { return Key(frame) + %d; }\n", i, i * 37 % 101);
    fclose(f);
    const std::string font = std::string("fontfile=") + kFont;
    const std::string graph =
        "color=c=0xdfe3e8:s=640x360:r=30:d=4,drawbox=x=30:y=25:w=450:h=300:c=white:t=fill,drawtext=" + font +
        ":textfile=" + text + ":x=36:y='48-15*floor(n/20)':fontsize=12:fontcolor=0x202020:line_spacing=3[a];"
        "color=c=white:s=450x18:r=30:d=4[m];[a][m]overlay=x='36+n*5':y=300:eval=frame,"
        "drawbox=x=30:y=25:w=450:h=16:c=0x2b579a:t=fill,drawtext=" + font +
        ":text='Editor %{n}':x=36:y=28:fontsize=11:fontcolor=white,drawbox=x=500:y=50:w=120:h=200:c=0x404040:t=fill,"
        "drawtext=" + font + ":text='%{pts\\:hms}':x=505:y=55:fontsize=12:fontcolor=0x80ff80[out0]";
    const std::string path = dir + "/" + name + ".avi";
    return Ffmpeg("-f lavfi -i \"" + graph + "\" " + codecArgs + " '" + path + "'") ? path : "";
}

struct HeadCostCase {
    const char* name;
    const char* args;
};
void PrintTo(const HeadCostCase& c, std::ostream* os) { *os << c.name; }

const std::string kGopArgs = " -g " + std::to_string(kGop) + " -keyint_min " + std::to_string(kGop) + " -sc_threshold 0";

const HeadCostCase kCases[] = {
    {"x264", "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p"},
    // Coarse sources leave the least room between the two bounds.
    {"x264_coarse", "-c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p"},
    {"x264_fine_bframes", "-c:v libx264 -preset medium -crf 14 -pix_fmt yuv420p"},
    {"mpeg4", "-c:v mpeg4 -vtag XVID -bf 0 -q:v 4"},
    {"mpeg4_fine", "-c:v mpeg4 -vtag XVID -bf 0 -q:v 2"},
    // Every JPEG frame is a key frame: the head stands for the frames it re-encodes.
    {"mjpeg", "-c:v mjpeg -pix_fmt yuvj422p -q:v 5"},
};

class HeadCost : public testing::TestWithParam<HeadCostCase> {};

uint64_t SourceBytes(OpenVideo& src, int32_t from, int32_t to) {
    uint64_t n = 0;
    for (int32_t i = from; i < to; ++i) n += src.Chunk(i).size();
    return n;
}

// The head's chunks decoded on their own, as the saved file shows them.
std::vector<std::vector<uint8_t>> Decode(const OpenVideo& src, const std::vector<uint8_t>& format,
                                         const std::vector<Chunk>& piece) {
    VideoDecoder* d = VideoDecoderOpen(src.info, format);
    std::vector<std::vector<uint8_t>> pictures;
    if (!d) return pictures;
    // Pictures are asked for as the chunks go in, as the frame getter asks.
    size_t sent = 0;
    while (pictures.size() < piece.size()) {
        const std::vector<uint8_t>* dib = nullptr;
        const PictureState state = VideoDecoderPicture(d, int32_t(pictures.size()), dib);
        if (state == PictureState::Ready) {
            pictures.emplace_back(dib->begin() + 40, dib->end());
        } else if (state == PictureState::Failed) {
            break;
        } else if (sent < piece.size()) {
            VideoDecoderSend(d, int32_t(sent), piece[sent].bytes.data(), piece[sent].bytes.size());
            ++sent;
        } else {
            VideoDecoderDrain(d);
        }
    }
    VideoDecoderClose(d);
    return pictures;
}

TEST_P(HeadCost, HoldsFortyFiveDecibelsAtAtMostThreeTimesTheSourcesBytes) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "no font for the screen text";
    const HeadCostCase& c = GetParam();
    const std::string path = ScreenClip(c.name, c.args + kGopArgs);
    ASSERT_FALSE(path.empty());
    OpenVideo src(path);
    ASSERT_NE(src.getter, nullptr);
    // The head runs from the cut to the next key frame; the source's average is over that GOP.
    const int32_t next = AVIStreamFindSample(src.stream, kCut + 1, FIND_NEXT_KEY);
    const bool allKeys = next == kCut + 1;
    const int32_t end = allKeys ? kGop : next;
    ASSERT_EQ(end, kGop);
    const int32_t gopStart = allKeys ? kCut : AVIStreamFindSample(src.stream, kCut, FIND_PREV_KEY);
    const double sourcePerFrame = double(SourceBytes(src, gopStart, end)) / double(end - gopStart);

    std::vector<uint8_t> outFormat;
    const auto piece = EncodeRange(src, kCut, end - 1, outFormat);
    ASSERT_EQ(int32_t(piece.size()), end - kCut);
    uint64_t headBytes = 0;
    for (const Chunk& chunk : piece) headBytes += chunk.bytes.size();
    const double headPerFrame = double(headBytes) / double(piece.size());
    EXPECT_LE(headPerFrame, 3.0 * sourcePerFrame) << "head " << headPerFrame << " B, source " << sourcePerFrame << " B";

    const auto pictures = Decode(src, outFormat, piece);
    ASSERT_EQ(pictures.size(), piece.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto want = src.Pixels(kCut + int32_t(i));
        EXPECT_GE(Psnr(pictures[i].data(), want.data(), src.width, src.height), 45.0) << "frame " << kCut + i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HeadCost, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeadCostCase>& info) { return std::string(info.param.name); });

} // namespace
