// The fixture maker's files over codec x layout x sound: ffmpeg decodes them
// cleanly and ffprobe agrees with our reader.
#include <gtest/gtest.h>

#include "avi_test_util.h"

namespace {

// Has the fixture tool write AVI files and checks that our reader, ffmpeg and ffprobe agree on
// them. MakeFixture asks for 40 frames at 64x48 and returns the path, or an empty string when the
// tool exits with an error, so the tests check for empty before they read. The parameterised suite
// takes codec, layout and sound from a table and pairs our samples with ffprobe's packets by
// position. A separate test reads a damaged file next to its undamaged twin and expects the same
// samples.
std::string MakeFixture(const std::string& codec, const std::string& layout, const std::string& sound) {
    std::string out = ScratchPath("fx_" + codec + "_" + layout + "_" + sound + ".avi");
    std::string cmd = FixtureTool() + " --out '" + out + "' --codec " + codec + " --layout " + layout + " --sound " +
                      sound + " --frames 40 --gop 8 --size 64x48 2>/dev/null";
    return RunCommand(cmd) == 0 ? out : "";
}

struct FixtureCase {
    const char* codec;
    const char* layout;
    const char* sound;
};
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.codec << " " << c.layout << " " << c.sound; }

const FixtureCase kFixtures[] = {
    {"DIB", "idx1", "pcm44"},  {"MJPG", "idx1", "none"},  {"MJPG", "odml", "pcm48"}, {"XVID", "idx1", "pcm44"},
    {"XVID", "noindex", "pcm48"}, {"XVID", "dropped", "none"}, {"H264", "idx1", "pcm48"}, {"H264", "odml", "none"},
    {"HFYU", "dropped", "pcm44"}, {"FFV1", "noindex", "none"},
};

class Fixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Fixtures, DecodeCleanlyAndReadAsFfprobeReads) {
    if (FixtureTool().empty()) GTEST_SKIP() << "zk-fixture not built";
    const FixtureCase& c = GetParam();
    std::string path = MakeFixture(c.codec, c.layout, c.sound);
    ASSERT_FALSE(path.empty()) << "no encoder for " << c.codec;
    EXPECT_EQ(FfmpegDecodeErrors(path), "");
    StreamDump d = DumpStream(path, streamtypeVIDEO);
    EXPECT_EQ(d.length, 40);
    std::vector<ProbePacket> probe = ProbePackets(path, "v:0");
    // Empty samples count towards the length of 40 but have no packet in ffprobe's list, so they
    // are left out before the two lists are paired by index.
    std::vector<ProbePacket> nonEmpty;
    for (size_t i = 0; i < d.sizes.size(); ++i)
        if (d.sizes[i]) nonEmpty.push_back({d.sizes[i], d.keys[i]});
    // Has to be fatal, because the loop below indexes nonEmpty up to the size of probe.
    ASSERT_EQ(nonEmpty.size(), probe.size());
    bool ownKeys = std::string(c.layout) != "noindex";  // ffmpeg's parser guesses there
    for (size_t i = 0; i < probe.size(); ++i) {
        EXPECT_EQ(nonEmpty[i].size, probe[i].size) << i;
        if (ownKeys) {
            EXPECT_EQ(nonEmpty[i].key, probe[i].key) << i;
        }
    }
    EXPECT_TRUE(d.keys[0]);
    // Proves that this layout really holds empty samples: the length is still 40 while the packets
    // are fewer.
    if (std::string(c.layout) == "dropped") {
        EXPECT_LT(probe.size(), 40u);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, Fixtures, ::testing::ValuesIn(kFixtures), [](const auto& info) {
    return std::string(info.param.codec) + "_" + info.param.layout + "_" + info.param.sound;
});

TEST(FixtureDamaged, ReadsTheSameAsTheUndamagedFile) {
    if (FixtureTool().empty()) GTEST_SKIP() << "zk-fixture not built";
    std::string good = MakeFixture("MJPG", "idx1", "pcm44");
    std::string bad = MakeFixture("MJPG", "damaged", "pcm44");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(bad.empty());
    StreamDump a = DumpStream(good, streamtypeVIDEO), b = DumpStream(bad, streamtypeVIDEO);
    EXPECT_EQ(a.sizes, b.sizes);
    EXPECT_EQ(a.keys, b.keys);
    StreamDump sa = DumpStream(good, streamtypeAUDIO), sb = DumpStream(bad, streamtypeAUDIO);
    EXPECT_EQ(sa.length, sb.length);
}

} // namespace
