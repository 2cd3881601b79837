// "new.avi" from real play lists: what other tools read of it, frame for
// frame, in one RIFF and across OpenDML RIFFs.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/export.h"
#include "lossless_fixture.h"
#include "media/media.h"
#include "platform/headless.h"
#include "project/project.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAVIX = FourCC('A', 'V', 'I', 'X');
constexpr uint32_t kDmlh = FourCC('d', 'm', 'l', 'h');
constexpr uint32_t kIdx1 = FourCC('i', 'd', 'x', '1');

struct Codec {
    const char* name;
    const char* args; // ffmpeg encoder arguments
};
void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }

std::string Clip(const Codec& c, const char* source, int frames) {
    return LosslessTest::Input(std::string(c.name) + "-" + source + "-" + std::to_string(frames) + ".avi",
                               std::string("-f lavfi -i ") + source + "=size=64x48:rate=30 -frames:v " +
                                   std::to_string(frames) + " " + c.args);
}

uint64_t Find(const std::vector<uint8_t>& b, uint32_t code, uint64_t from = 0) {
    for (uint64_t p = from; p + 4 <= b.size(); ++p)
        if (LosslessTest::Dword(b, p) == code) return p;
    return 0;
}

} // namespace

class TwoElements : public LosslessTest, public ::testing::WithParamInterface<Codec> {};

// Segments from two elements, each starting on a key frame, in an order
// that goes back and forth between them.
TEST_P(TwoElements, EveryToolReadsEveryFrame) {
    std::string a = Clip(GetParam(), "testsrc", 40), b = Clip(GetParam(), "testsrc2", 40);
    ASSERT_TRUE(Prepare({a, b}, {{1, 10, 20}, {0, 0, 15}, {0, 20, 20}, {1, 0, 3}}));
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(ToolComplaints(kNewAviFile), "");
    EXPECT_EQ(FfprobeFrames(kNewAviFile), 58);
    EXPECT_EQ(GstBuffers(kNewAviFile), 58);
    ExpectFramesOfPlayList(kNewAviFile);
    EXPECT_EQ(fs::file_size(kNewAviFile), TrueVideoSize);
    EXPECT_EQ(Find(FileBytes(kNewAviFile), kAVIX), 0u); // one RIFF
}

INSTANTIATE_TEST_SUITE_P(Codecs, TwoElements,
                         ::testing::Values(Codec{"mjpeg", "-c:v mjpeg"}, Codec{"mpeg4", "-c:v mpeg4 -g 10 -bf 0"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RiffCase {
    const char* name;
    uint64_t limit;
    int frames;
    int minRiffs, maxRiffs;
};
void PrintTo(const RiffCase& c, std::ostream* os) { *os << c.name; }

class OpenDml : public LosslessTest, public ::testing::WithParamInterface<RiffCase> {};

TEST_P(OpenDml, RiffsPastTheLimitReadFrameExact) {
    const int n = GetParam().frames;
    ASSERT_TRUE(Prepare({Clip(Codec{"mjpeg", "-c:v mjpeg"}, "testsrc", n)},
                        {{0, 0, uint32_t(n) / 2}, {0, uint32_t(n) / 2, uint32_t(n) - uint32_t(n) / 2}}));
    AviSetRiffLimit(GetParam().limit);
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    EXPECT_EQ(ToolComplaints(kNewAviFile), "");
    EXPECT_EQ(FfprobeFrames(kNewAviFile), n);
    EXPECT_EQ(GstBuffers(kNewAviFile), n);
    ExpectFramesOfPlayList(kNewAviFile);

    std::vector<uint8_t> out = FileBytes(kNewAviFile);
    EXPECT_EQ(out.size(), TrueVideoSize);
    EXPECT_EQ(Dword(out, 2036), FourCC('L', 'I', 'S', 'T'));
    EXPECT_EQ(Dword(out, 2044), FourCC('m', 'o', 'v', 'i'));
    uint64_t avix = Find(out, kAVIX);
    ASSERT_GT(avix, 0u);
    int riffs = 1;
    for (uint64_t p = Find(out, kAVIX); p; p = Find(out, kAVIX, p + 4)) ++riffs;
    EXPECT_GE(riffs, GetParam().minRiffs);
    EXPECT_LE(riffs, GetParam().maxRiffs);
    // The first RIFF ends where the second begins; avih counts its frames,
    // which are the frames of 'idx1'.
    EXPECT_EQ(Dword(out, 4) + 8, avix - 8);
    uint64_t idx1 = Find(out, kIdx1, 2048);
    ASSERT_GT(idx1, 0u);
    EXPECT_EQ(Dword(out, 48), Dword(out, idx1 + 4) / 16);
    EXPECT_LT(Dword(out, 48), uint32_t(n));
    EXPECT_EQ(Dword(out, 140), uint32_t(n));
    uint64_t dmlh = Find(out, kDmlh);
    ASSERT_GT(dmlh, 0u);
    ASSERT_LT(dmlh, 2036u);
    EXPECT_EQ(Dword(out, dmlh + 8), uint32_t(n));
}

// 16 KiB takes several frames a RIFF; 64 bytes gives every frame a RIFF of
// its own, more than the header has room to index, so later RIFFs grow.
INSTANTIATE_TEST_SUITE_P(Limits, OpenDml,
                         ::testing::Values(RiffCase{"SixteenKiB", 16384, 60, 3, 20},
                                           RiffCase{"SixtyFourBytes", 64, 150, 2, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// More frames than the old index table held (2,000,001), tiny ones.
TEST_F(LosslessTest, PlayListOfMoreThanTwoMillionFrames) {
    const uint32_t n = 2000100;
    std::vector<uint32_t> sizes(n);
    std::vector<bool> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        sizes[i] = 1 + i % 3;
        keys[i] = i % 1000 == 0;
    }
    ASSERT_TRUE(OpenElement(0, RawAvi("many.avi", sizes, keys)));
    SetPlayListTables({{0, 0, n}});
    // The header of a short file of the same format: the template step
    // would copy all two million frames first.
    AviStream* head = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&head, RawAvi("few.avi", {1, 2, 3}, {true, false, false}), streamtypeVIDEO, 0,
                                    OF_READ_SHARE_DENY_WRITE),
              AVIERR_OK);
    ASSERT_TRUE(MakeTemplate(head));
    AVIStreamRelease(head);
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    EXPECT_EQ(glNewIdx1.size(), n);
    std::vector<uint8_t> out = FileBytes(kNewAviFile);
    EXPECT_EQ(Dword(out, 48), n);
    EXPECT_EQ(Dword(out, 140), n);
    uint64_t idx1 = 2044 + uint64_t(Dword(out, 2040));
    EXPECT_EQ(Dword(out, idx1), kIdx1);
    EXPECT_EQ(Dword(out, idx1 + 4), 16 * n);
    EXPECT_EQ(Find(out, kAVIX), 0u);
    EXPECT_EQ(FfprobeFrames(kNewAviFile), int64_t(n));
    AviStream* s = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&s, kNewAviFile, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), AVIERR_OK);
    ASSERT_EQ(AVIStreamLength(s), int32_t(n));
    for (uint32_t i = 0; i < n; i += 9973) {
        EXPECT_EQ(Frame(s, int32_t(i)), Frame(LoadpAviVideo[0], int32_t(i))) << i;
        EXPECT_EQ(AVIStreamFindSample(s, int32_t(i), FIND_NEXT_KEY) == int32_t(i), keys[i]) << i;
    }
    for (uint32_t i : {n - 2, n - 1}) EXPECT_EQ(Frame(s, int32_t(i)), Frame(LoadpAviVideo[0], int32_t(i))) << i;
    AVIStreamRelease(s);
}
