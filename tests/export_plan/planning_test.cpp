// Edit planning: after it every segment starts on a key frame, and the play
// list still shows exactly the frames the user chose, in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "export/export.h"
#include "media/media.h"
#include "plan_fixture.h"
#include "platform/headless.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

struct SegmentWant {
    bool piece; // plays a re-encoded piece
    uint32_t start, length;
};

struct PlanCase {
    const char* name;
    std::vector<uint32_t> cuts;    // play-list indexes, cut in this order
    std::vector<uint32_t> deletes; // the segment holding each index is deleted, in this order
    int32_t result;
    std::vector<SegmentWant> segments;
    std::vector<int32_t> pieceFrames; // of Short0.avi, Short1.avi, ...
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// The clip has key frames at 0, 10, ... 50 of its 60 frames.
const PlanCase kPlanCases[] = {
    {"untouched_file", {}, {}, 1, {{false, 0, 60}}, {}},
    {"cuts_on_key_frames", {20, 40}, {}, 1, {{false, 0, 20}, {false, 20, 20}, {false, 40, 20}}, {}},
    {"one_segment_inside_without_key", {12, 19}, {0, 7}, 2, {{false, 12, 7}}, {7}},
    {"one_segment_to_the_end_without_key", {52}, {0}, 1, {{true, 0, 8}}, {8}},
    {"three_frames_before_a_key", {17}, {}, 1, {{false, 0, 17}, {true, 0, 3}, {false, 20, 40}}, {3}},
    // A cut by the user could not fall one frame after a segment's start.
    {"key_right_after_the_first_frame", {19}, {}, 1, {{false, 0, 19}, {true, 0, 1}, {false, 20, 40}}, {1}},
    // Nor one frame before its end.
    {"key_on_the_last_frame", {41, 51}, {}, 1,
     {{false, 0, 41}, {true, 0, 9}, {false, 50, 1}, {true, 0, 9}}, {9, 9}},
    {"starts_after_the_last_key", {53, 57}, {}, 1, {{false, 0, 53}, {true, 0, 4}, {true, 0, 3}}, {4, 3}},
};

// Every segment starts on a key frame of what it plays, and every piece
// holds exactly the frames that play from it.
void ExpectPlayable() {
    std::vector<uint32_t> playedFromPiece(kElementSlots, 0);
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const uint32_t el = glKukanElNum[k], start = glKukanStartInEl[k];
        const bool key = start == 0 || AVIStreamFindSample(LoadpAviVideo[el], int32_t(start), FIND_NEXT_KEY) == int32_t(start);
        EXPECT_TRUE(key) << "segment " << k;
        if (glPieceMotoEl[el] >= 0) playedFromPiece[el] += glMarkPLIndex[k + 1] - glMarkPLIndex[k];
    }
    for (int32_t el = 0; el < kMaxElements; ++el) {
        if (!LoadpAviFile[el] || glPieceMotoEl[el] < 0) continue;
        EXPECT_EQ(LoadFrSuu[el], playedFromPiece[size_t(el)]) << el;
    }
}

class PlanCaseTest : public PlanTest, public testing::WithParamInterface<PlanCase> {
protected:
    // Cuts and deletes as the case says, plans, and compares the segments
    // and pieces with the case's.
    void PlanAndCompare(const PlanCase& c);
};

void PlanCaseTest::PlanAndCompare(const PlanCase& c) {
    for (uint32_t index : c.cuts) CutAt(index);
    for (uint32_t index : c.deletes) DeleteSegmentAt(index);
    const auto played = PlayedFrames();
    ClearShownMessageBoxes();

    EXPECT_EQ(AviEditPre(), c.result) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(PlayedFrames(), played);
    ASSERT_EQ(glKukanSuu, c.segments.size());
    for (uint32_t k = 0; k < glKukanSuu; ++k) {
        const SegmentWant& want = c.segments[k];
        EXPECT_EQ(glPieceMotoEl[glKukanElNum[k]] >= 0, want.piece) << "segment " << k;
        EXPECT_EQ(glKukanStartInEl[k], want.start) << "segment " << k;
        EXPECT_EQ(glMarkPLIndex[k + 1] - glMarkPLIndex[k], want.length) << "segment " << k;
    }
    for (uint32_t n = 0; n < c.pieceFrames.size(); ++n) {
        EXPECT_EQ(VideoFrames(ShortFileName(n)), c.pieceFrames[n]) << n;
        EXPECT_EQ(ToolComplaints(ShortFileName(n)), "") << n;
    }
    EXPECT_FALSE(FileExists(ShortFileName(uint32_t(c.pieceFrames.size()))));
}

class Planning : public PlanCaseTest {};

TEST_P(Planning, EverySegmentStartsOnAKeyFramePlayingTheSameFrames) {
    const PlanCase& c = GetParam();
    const int32_t el = Load(GopClip(), "gop.avi");
    ASSERT_EQ(el, 0) << BoxLog();
    for (int32_t fr = 1; fr < 60; ++fr)
        ASSERT_EQ(AVIStreamFindSample(LoadpAviVideo[0], fr, FIND_NEXT_KEY) == fr, fr % 10 == 0) << fr;
    PlanAndCompare(c);
    EXPECT_FALSE(FileExists(kTemplateFile));
    // With result 2 the piece is the output and the play list is not used.
    if (c.result == 1) ExpectPlayable();
}

INSTANTIATE_TEST_SUITE_P(Cases, Planning, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// At 50 segments the head cannot be split off: the whole segment is re-encoded.
TEST_F(PlanTest, AtTheSegmentLimitTheWholeSegmentIsReEncoded) {
    const std::string path = work + "/gop.avi";
    std::filesystem::copy_file(GopClip(), path);
    Drop(std::vector<std::string>(49, path), Point{700, 200});
    ASSERT_EQ(glKukanSuu, 49u) << BoxLog();
    CutAt(glMarkPLIndex[48] + 19); // the last segment now starts one frame before a key frame
    ASSERT_EQ(glKukanSuu, 50u);
    const auto played = PlayedFrames();
    ClearShownMessageBoxes();
    EXPECT_EQ(AviEditPre(), 1) << BoxLog();
    EXPECT_TRUE(ShownMessageBoxes().empty()) << BoxLog();
    EXPECT_EQ(glKukanSuu, 50u);
    EXPECT_EQ(PlayedFrames(), played);
    ExpectPlayable();
    EXPECT_EQ(VideoFrames(ShortFileName(0)), 41);
}

// Frame 0 decodes on its own whatever the index says of it.
TEST_F(PlanTest, FrameZeroIsAKeyFrameWithoutAsking) {
    const std::string source = GopClip();
    AviStream* v = nullptr;
    ASSERT_EQ(AVIStreamOpenFromFile(&v, source, streamtypeVIDEO, 0, OF_READ_SHARE_DENY_WRITE), 0);
    std::vector<Chunk> chunks = ReadChunks(v, 0, AVIStreamLength(v));
    AviStreamInfo info;
    AVIStreamInfo(v, &info);
    int32_t size = 0;
    AVIStreamReadFormat(v, 0, nullptr, &size);
    std::vector<uint8_t> format(static_cast<size_t>(size));
    AVIStreamReadFormat(v, 0, format.data(), &size);
    AVIStreamRelease(v);
    chunks[0].key = false;
    const std::string unflagged = work + "/unflagged_source.avi";
    ASSERT_TRUE(WriteVideo(unflagged, info, format, chunks));
    ASSERT_GE(Load(GopClip(), "gop.avi"), 0);
    const int32_t el = Load(unflagged, "unflagged.avi");
    ASSERT_GT(el, 0) << BoxLog();
    ASSERT_EQ(AVIStreamFindSample(LoadpAviVideo[el], 0, FIND_NEXT_KEY), 10);
    ASSERT_EQ(glKukanSuu, 2u);
    ASSERT_EQ(glKukanStartInEl[glKukanElNum[0] == uint32_t(el) ? 0 : 1], 0u);
    EXPECT_EQ(AviEditPre(), 1) << BoxLog();
    EXPECT_EQ(glKukanSuu, 2u);
    EXPECT_FALSE(FileExists(ShortFileName(0)));
}

// The TSCC recording has key frames at 0, 80, ... 800 of its 849 frames.  Its
// delta frames depend on nothing but the picture before them: a head is one
// re-encoded frame, and the rest of the segment plays on from the source.
const PlanCase kOneFrameCases[] = {
    {"cut_mid_gop", {100}, {0}, 1, {{true, 0, 1}, {false, 101, 748}}, {1}},
    {"segment_inside_a_gop", {90, 95}, {0, 5}, 1, {{true, 0, 1}, {false, 91, 4}}, {1}},
    {"key_right_after_the_first_frame", {79}, {}, 1, {{false, 0, 79}, {true, 0, 1}, {false, 80, 769}}, {1}},
    {"two_heads", {100, 200, 300}, {100}, 1,
     {{false, 0, 100}, {true, 0, 1}, {false, 201, 99}, {true, 0, 1}, {false, 301, 548}}, {1, 1}},
};

class OneFrameHeads : public PlanCaseTest {};

TEST_P(OneFrameHeads, PieceOfOneFrameThenTheSourceGoesOn) {
    const PlanCase& c = GetParam();
    const char* samples = getenv("ZK_SAMPLES");
    const std::string sample = std::string(samples ? samples : "") + "/tscc_oneminute.avi";
    if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no samples folder";
    ASSERT_EQ(Load(sample, "tscc.avi"), 0) << BoxLog();
    PlanAndCompare(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneFrameHeads, testing::ValuesIn(kOneFrameCases),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

} // namespace
