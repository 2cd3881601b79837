// Frames flagged as key frames whose bitstream leans on the pictures before
// them: they count as delta frames, so that decoding (and a cut) starts at
// the true key frame before them.
#include <gtest/gtest.h>

#include <cstring>

#include "codec_fixture.h"
#include "platform/avi.h"
#include "platform/avi/codec.h"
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

// A packed MPEG-4 stream (signed as such) whose key chunk carries, after its
// I-VOP, the B-VOP shown before it: that B-frame leans on the GOP before.
class PackedKey : public testing::TestWithParam<bool> {};

TEST_P(PackedKey, KeyChunkWithAPackedBVopIsADeltaFrame) {
    const bool packsB = GetParam();
    // Open GOPs, chunks I0 P3 B1 B2 I6 B4 ...
    const std::string source = MakeClip("packed_source.avi", "-c:v mpeg4 -vtag XVID -g 6 -bf 2 -sc_threshold 1000000000");
    ASSERT_FALSE(source.empty());
    OpenVideo v(source);
    ASSERT_NE(v.stream, nullptr);
    std::vector<uint8_t> first = v.Chunk(0);
    const char signature[] = "\0\0\1\xB2" "DivX503b1393p";
    Mpeg4InsertAfterVol(first, std::vector<uint8_t>(signature, signature + sizeof signature - 1));
    ASSERT_TRUE(Mpeg4IsPacked(first.data(), first.size()));
    const auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::vector<uint8_t>> chunks = {
        first, join(v.Chunk(1), v.Chunk(2)), v.Chunk(3), {}, packsB ? join(v.Chunk(4), v.Chunk(5)) : v.Chunk(4)};
    const std::string path = TestDir() + (packsB ? "/packed_b.avi" : "/packed_alone.avi");
    AviFile* file = nullptr;
    AviStream* stream = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, path, OF_WRITE_CREATE), 0);
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &v.info), 0);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, v.format.data(), int32_t(v.format.size())), 0);
    for (size_t i = 0; i < chunks.size(); ++i)
        ASSERT_EQ(AVIStreamWrite(stream, int32_t(i), 1, chunks[i].data(), int32_t(chunks[i].size()),
                                 i == 0 || i == 4 ? AVIIF_KEYFRAME : 0, nullptr, nullptr),
                  0);
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    OpenVideo packed(path);
    ASSERT_NE(packed.stream, nullptr);
    EXPECT_EQ(AviStreamChunkIsKey(packed.stream, 4), !packsB);
    EXPECT_EQ(AVIStreamFindSample(packed.stream, 4, FIND_PREV_KEY), packsB ? 0 : 4);
}

INSTANTIATE_TEST_SUITE_P(BVop, PackedKey, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Packed" : "Alone"; });

} // namespace
