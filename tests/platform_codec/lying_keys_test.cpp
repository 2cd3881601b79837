// Frames flagged as key frames whose bitstream leans on the pictures before
// them: they count as delta frames, so that decoding (and a cut) starts at
// the true key frame before them.
#include <gtest/gtest.h>

#include "codec_fixture.h"
#include "platform/avi.h"
#include "support/key_flag.h"

namespace {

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
    ASSERT_TRUE(FlagAsKey(path, 3));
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
