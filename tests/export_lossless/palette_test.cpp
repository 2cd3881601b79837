// "new.avi" from 8-bit video whose palette changes between frames: every
// frame shows with the colours it has in its own file, however the play
// list runs over the changes.
#include <gtest/gtest.h>

#include "export/export.h"
#include "lossless_fixture.h"
#include "platform/headless.h"
#include "support/fixture_tool.h"
#include "support/headless_program.h"

namespace {

constexpr size_t kFrameBytes = 64 * 48 * 4;

// An empty path means that the tool did not make the file; the test is then skipped.
std::string Paletted() {
    std::string out = InputFolder() + "/pal8.avi";
    return RunFixtureTool(out, kPalettedFixture) ? out : "";
}

struct PlayListCase {
    const char* name;
    std::vector<Segment> segments;
};

// The second list plays source frames 4 5 6, 0 1 2, 6 7 8, so it jumps backwards once, forwards
// once, and shows frame 6 twice.
const PlayListCase kPlayLists[] = {
    {"whole", {{0, 0, 9}}},
    {"back_and_forth", {{0, 4, 3}, {0, 0, 3}, {0, 6, 3}}},
};

} // namespace

class PalettePlayLists : public LosslessTest, public ::testing::WithParamInterface<PlayListCase> {};

TEST_P(PalettePlayLists, EveryFrameKeepsItsColours) {
    std::string source = Paletted();
    if (source.empty()) GTEST_SKIP() << "zk-fixture not built";
    ASSERT_TRUE(Prepare({source}, GetParam().segments));
    ASSERT_EQ(AviWriteNewAvi(), 1) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(ToolComplaints(kNewAviFile), "");
    EXPECT_EQ(FfprobeFrames(kNewAviFile), int64_t(glPlayListFrSuu));
    ExpectFramesOfPlayList(kNewAviFile);
    // The bytes of an 8-bit frame are palette indices, so equal chunks do not prove equal colours;
    // both files are decoded to BGRA and compared as pixels.
    std::string ours = FfmpegBgra(kNewAviFile), theirs = FfmpegBgra(source);
    // Both lists hold 9 frames, 9 * 12288 = 110592 bytes, and a shorter result would shift or cut
    // the comparisons below.
    ASSERT_EQ(ours.size(), glPlayListFrSuu * kFrameBytes);
    // i counts output frames across the segments and n counts source frames: in back_and_forth, i
    // = 3 is compared with n = 0.
    size_t i = 0;
    for (const Segment& s : GetParam().segments)
        for (uint32_t n = s.start; n < s.start + s.count; ++n, ++i)
            EXPECT_EQ(ours.compare(i * kFrameBytes, kFrameBytes, theirs, n * kFrameBytes, kFrameBytes), 0)
                << "play-list frame " << i << " (source frame " << n << ")";
}

INSTANTIATE_TEST_SUITE_P(PlayLists, PalettePlayLists, ::testing::ValuesIn(kPlayLists),
                         [](const auto& info) { return std::string(info.param.name); });
