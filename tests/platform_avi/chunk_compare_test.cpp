// Runs of chunks compared between two files: a chunk longer than the window
// the comparison reads through, and chunks that straddle its edges, are
// compared to their last byte.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "avi_test_util.h"
#include "tools/fixture/dib_format.h"

namespace {

// Uncompressed frames of 1100x1000 (4.4 MB, more than one window each).
constexpr int32_t kWidth = 1100, kHeight = 1000, kFrames = 4;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;

std::vector<uint8_t> Frame(int32_t i) {
    std::vector<uint8_t> f(kFrameBytes);
    for (size_t k = 0; k < f.size(); ++k) f[k] = uint8_t(k * 7 + size_t(i) * 13);
    return f;
}

// The frames, with byte `at` of frame `frame` changed when frame >= 0.
void Write(const std::string& path, int32_t frame, size_t at) {
    AviFile* file = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path, OF_WRITE_CREATE), 0);
    AviStreamInfo info;
    info.fccType = streamtypeVIDEO;
    info.scale = 1;
    info.rate = 30;
    info.frame = {0, 0, kWidth, kHeight};
    AviStream* s = nullptr;
    ASSERT_EQ(AVIFileCreateStream(file, &s, &info), 0);
    std::vector<uint8_t> fmt = Dib32Format(kWidth, kHeight);
    ASSERT_EQ(AVIStreamSetFormat(s, 0, fmt.data(), int32_t(fmt.size())), 0);
    for (int32_t i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> f = Frame(i);
        if (i == frame) f[at] ^= 0x40;
        ASSERT_EQ(AVIStreamWrite(s, i, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME, nullptr, nullptr), 0);
    }
    AVIStreamRelease(s);
    AVIFileRelease(file);
}

AviStream* OpenVideo(const std::string& path) {
    AviStream* s = nullptr;
    EXPECT_EQ(AVIStreamOpenFromFile(&s, path, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    return s;
}

TEST(AviStreamSameChunks, FindsTheFirstChunkThatDiffersAnywhereInIt) {
    const std::string base = ScratchPath("compare_base.avi");
    Write(base, -1, 0);
    struct Case {
        const char* name;
        int32_t frame;
        size_t at;
        int32_t from;  // the first chunk compared
        int32_t same;  // chunks found equal
    };
    const size_t window = size_t(4) << 20;
    const Case cases[] = {
        {"none changed", -1, 0, 0, kFrames},
        {"first byte", 0, 0, 0, 0},
        {"last byte of a chunk", 2, kFrameBytes - 1, 0, 2},
        {"just past a window's length", 1, window, 0, 1},
        {"just before it", 1, window - 1, 0, 1},
        {"from a later chunk", 3, kFrameBytes / 2, 1, 2},
        {"before the chunks compared", 0, 5, 1, kFrames - 1},
    };
    AviStream* a = OpenVideo(base);
    ASSERT_NE(a, nullptr);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::string other = ScratchPath("compare_other" + std::to_string(k) + ".avi");
        Write(other, c.frame, c.at);
        AviStream* b = OpenVideo(other);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(AviStreamSameChunks(a, c.from, b, c.from, kFrames - c.from), c.same);
        AVIStreamRelease(b);
    }
    EXPECT_EQ(AviStreamSameChunks(a, 1, a, 1, kFrames), -1);
    AVIStreamRelease(a);
}

} // namespace
