// Frames flagged as key frames whose bitstream leans on the pictures before
// them: they count as delta frames, so that decoding (and a cut) starts at
// the true key frame before them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "codec_fixture.h"
#include "platform/avi.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Flags video chunk n as a key frame in the file's 'idx1' and in its
// OpenDML 'ix00' index, as a muxer that flags wrongly would.
void FlagAsKey(const std::string& path, uint32_t n) {
    std::vector<uint8_t> f = ReadFile(path);
    for (size_t at = 0; at + 8 <= f.size(); ++at) {
        if (memcmp(&f[at], "idx1", 4) == 0) {
            uint32_t seen = 0;
            for (size_t e = at + 8; e + 16 <= at + 8 + Le32At(f, at + 4) && e + 16 <= f.size(); e += 16)
                if (memcmp(&f[e], "00d", 3) == 0 && seen++ == n) Put32At(f, e + 4, Le32At(f, e + 4) | AVIIF_KEYFRAME);
        }
        if (memcmp(&f[at], "ix00", 4) == 0 && at + 32 + 8 * (n + 1) <= f.size()) {
            const size_t entry = at + 32 + 8 * size_t(n);
            Put32At(f, entry + 4, Le32At(f, entry + 4) & 0x7FFFFFFFu);
        }
    }
    WriteFile(path, f);
}

struct LieCase {
    const char* name;
    const char* args; // key frames at 0 and 6
};
void PrintTo(const LieCase& c, std::ostream* os) { *os << c.name; }

const LieCase kLies[] = {
    {"cinepak_inter_strips", "-c:v cinepak -g 6"},
    {"mpeg4_p_vop", "-c:v mpeg4 -vtag XVID -g 6 -bf 0 -q:v 3"},
    {"h264_p_slices", "-c:v libx264 -g 6 -bf 0 -pix_fmt yuv420p -x264-params scenecut=0"},
};

class LyingKey : public testing::TestWithParam<LieCase> {};

TEST_P(LyingKey, DeltaFrameFlaggedAsKeyIsPassedOver) {
    const LieCase& c = GetParam();
    const std::string path = MakeClip(std::string(c.name) + ".avi", c.args, 10, "96x64");
    ASSERT_FALSE(path.empty());
    const auto reference = FfmpegPictures(path, 96, 64);
    FlagAsKey(path, 3);
    OpenVideo v(path);
    ASSERT_NE(v.getter, nullptr);
    EXPECT_EQ(AVIStreamFindSample(v.stream, 3, FIND_PREV_KEY), 0);
    EXPECT_EQ(AVIStreamFindSample(v.stream, 1, FIND_NEXT_KEY), 6);
    EXPECT_FALSE(AviStreamChunkIsKey(v.stream, 3));
    EXPECT_TRUE(AviStreamChunkIsKey(v.stream, 6));
    // A jump decodes from frame 0, not from the flagged frame.
    const std::vector<uint8_t> frame = v.Frame(4);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(MaxDifference(frame.data() + 40, reference[4], v.width, v.height), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LyingKey, testing::ValuesIn(kLies),
                         [](const testing::TestParamInfo<LieCase>& info) { return std::string(info.param.name); });

} // namespace
