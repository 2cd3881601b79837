// Cutting, deleting and inserting segments.
#include <gtest/gtest.h>

#include "app/shell.h"
#include "media/filemap.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "project_fixture.h"
#include "support/element_wave.h"

using Marks_t = std::vector<uint32_t>;

namespace {

constexpr const char* kLimitCaption = "限界です。";
constexpr const char* kLimitText = "<(_ _)> これ以上、区間を増やせません。";

// Only the newest box counts, so a test that expects a second refusal has to clear the list before
// provoking it.
bool LastBoxIsLimit() {
    const auto& boxes = ShownMessageBoxes();
    return !boxes.empty() && boxes.back().caption == kLimitCaption && boxes.back().text == kLimitText &&
           (boxes.back().flags & MB_TOPMOST) != 0;
}

} // namespace

using SegmentsTest = ProjectTest;

// The position ends one past the new mark. Index 41 lies in segment 1, whose mark and start in the
// element are both 40, so the element frame is 40 + (41 - 40) = 41.
TEST_F(SegmentsTest, CutAtFortySplitsTheOnlySegment) {
    OneElementCutAt(100, {40});
    EXPECT_EQ(Marks(), (Marks_t{0, 40, 100}));
    EXPECT_EQ(Elements(), (Marks_t{0, 0}));
    EXPECT_EQ(Starts(), (Marks_t{0, 40}));
    EXPECT_EQ(glNowIndex, 41u);
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndexInNowEl, 41u);
    EXPECT_EQ(glPlayListFrSuu, 100u);
    // The use count is the sum over the element's segments, 40 + 60, so a cut leaves it alone.
    EXPECT_EQ(LoadUseFrSuu[0], 100);
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(SegmentsTest, CutThroughTheButtonAndTheRegionsFollow) {
    OneElementCutAt(1790, {});
    MoveTo(895);
    Click(IDC_CUT);
    // The checks below read the regions of segments 0 and 1, which mean nothing unless the cut
    // took place.
    ASSERT_EQ(Marks(), (Marks_t{0, 895, 1790}));
    // 1790 frames on a 1790-pixel band: one frame per pixel from x 10.
    EXPECT_TRUE(RegionContains(glhKukanRgn[0], 10, TimelineTop + 5));
    EXPECT_TRUE(RegionContains(glhKukanRgn[0], 904, TimelineTop + 48));
    // Right and bottom edges are exclusive. Segment 0 has 895 frames and covers x 10 to 904, so
    // 905 is already the first pixel of segment 1. Vertically the band runs from TimelineTop + 5
    // to TimelineTop + 48.
    EXPECT_FALSE(RegionContains(glhKukanRgn[0], 905, TimelineTop + 20));
    EXPECT_FALSE(RegionContains(glhKukanRgn[0], 10, TimelineTop + 4));
    EXPECT_FALSE(RegionContains(glhKukanRgn[0], 10, TimelineTop + 49));
    EXPECT_TRUE(RegionContains(glhKukanRgn[1], 905, TimelineTop + 20));
    EXPECT_TRUE(RegionContains(glhKukanRgn[1], 1799, TimelineTop + 20));
    // The band ends at 10 + 1790 = 1800, which belongs to no segment.
    EXPECT_FALSE(RegionContains(glhKukanRgn[1], 1800, TimelineTop + 20));
}

// The cuts are tried in the order given on a 100-frame element; `marks` is the state after the
// last of them, refused ones included.
struct CutCase {
    const char* name;
    std::vector<uint32_t> cuts;
    Marks_t marks;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
// A failing row then prints its name instead of raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutPlaces : public ProjectTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutPlaces, AcceptsOrIgnoresSilently) {
    OneElementCutAt(100, GetParam().cuts);
    EXPECT_EQ(Marks(), GetParam().marks);
    // The end of the list has a mark too, so there is one more mark than segments whether or not
    // the cut was accepted.
    EXPECT_EQ(glKukanSuu + 1, glMarkSuu);
    // A cut refused for its place shows no box, unlike one refused because of the segment limit.
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

// A cut on a mark or one frame beside it is ignored: 41 and 39 next to 40, and 99 next to the end
// mark 100. Two frames away is enough, as 42 and 98 show. The start is the exception: a cut at 1
// is accepted although 0 is a mark, and leaves a segment of one frame.
INSTANTIATE_TEST_SUITE_P(Table, CutPlaces,
                         ::testing::Values(CutCase{"AtZero", {0}, {0, 100}},
                                           CutCase{"AtLastFrame", {99}, {0, 100}},
                                           CutCase{"AtEndMark", {100}, {0, 100}},
                                           CutCase{"AtOneMakesOneFrameSegment", {1}, {0, 1, 100}},
                                           CutCase{"NextToAnEarlierCut", {40, 41}, {0, 40, 100}},
                                           CutCase{"BeforeAnEarlierCut", {40, 39}, {0, 40, 100}},
                                           CutCase{"TwoAfterAnEarlierCut", {40, 42}, {0, 40, 42, 100}},
                                           CutCase{"TwoBeforeTheEnd", {98}, {0, 98, 100}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegmentsTest, CutWithNothingLoadedAsksForADrop) {
    KukanCut();
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    const MessageBoxRecord& box = ShownMessageBoxes()[0];
    EXPECT_EQ(box.caption, "区切るモノがありません");
    EXPECT_EQ(box.text, "（‘ v‘）/　まずは、動画や画像をドロップしてください。");
    EXPECT_EQ(box.owner, MainWnd);
    EXPECT_NE(box.flags & MB_TOPMOST, 0u);
    EXPECT_EQ(glKukanSuu, 0u);
    // The refusal must leave the wait cursor count balanced, or the cursor would stay on after the
    // message.
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(SegmentsTest, FiftySegmentsRefuseCutAndInsertion) {
    // EveryTen(500) gives 10 to 490, which is 49 cuts and therefore 50 segments.
    OneElementCutAt(1000, EveryTen(500));
    ASSERT_EQ(glKukanSuu, 50u);
    Marks_t before = Marks();
    // 705 is far from both marks of the last segment, 490 and 1000, so the limit is the only
    // ground for refusing the cut.
    MoveTo(705);
    KukanCut();
    EXPECT_TRUE(LastBoxIsLimit());
    FakeElement(1, 20);
    // Without this the box of the refused cut would still satisfy the check after the insertion.
    ClearShownMessageBoxes();
    // Position 0 is a mark, so this insertion needs no cut. It would add just one segment, and
    // even that is one too many.
    MoveTo(0);
    Insert(1, 0, 20);
    EXPECT_TRUE(LastBoxIsLimit());
    EXPECT_EQ(Marks(), before);
    EXPECT_EQ(glPlayListFrSuu, 1000u);
    // A refused insertion must not count frames as used, since the use count would then disagree
    // with the segments.
    EXPECT_EQ(LoadUseFrSuu[1], 0);
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(SegmentsTest, FortyNineSegmentsTakeAnInsertOnAMarkButNotOneThatNeedsACut) {
    // The cuts 10 to 480 are 48, which makes 49 segments and leaves room for exactly one more.
    OneElementCutAt(1000, EveryTen(490));
    ASSERT_EQ(glKukanSuu, 49u);
    FakeElement(1, 20);
    Marks_t before = Marks();
    // 700 is inside the last segment, so the insertion would need a cut as well: 49 + 2 = 51
    // segments.
    MoveTo(700);
    Insert(1, 0, 20);
    EXPECT_TRUE(LastBoxIsLimit());
    // The refusal covers both steps. If the cut were made before the limit was found, an extra
    // mark at 700 would show here.
    EXPECT_EQ(Marks(), before);
    ClearShownMessageBoxes();
    // 480 is the mark of segment 48, so the new segment goes in front of it without a cut and the
    // count reaches 50.
    MoveTo(480);
    Insert(1, 0, 20);
    EXPECT_TRUE(ShownMessageBoxes().empty());
    EXPECT_EQ(glKukanSuu, 50u);
    EXPECT_EQ(glKukanElNum[48], 1u);
    // The old segment 48 moved up one place and now begins at 480 + 20 = 500.
    EXPECT_EQ(glMarkPLIndex[49], 500u);
}

// Deleting frames 30 to 59 closes the gap: the third segment moves from mark 60 to mark 30 but
// still starts at frame 60 of its element. Play-list marks shift, starts in the element do not.
TEST_F(SegmentsTest, DeleteSegmentOneOfThree) {
    OneElementCutAt(100, {30, 60});
    ASSERT_EQ(Marks(), (Marks_t{0, 30, 60, 100}));
    MoveTo(30);
    KukanDelete();
    EXPECT_EQ(Marks(), (Marks_t{0, 30, 70}));
    EXPECT_EQ(glPlayListFrSuu, 70u);
    EXPECT_EQ(Starts(), (Marks_t{0, 60}));
    EXPECT_EQ(glNowIndex, 30u);
    EXPECT_EQ(glNowKukanNum, 1u);
    // The position stays at index 30, but that index now shows another picture: the first frame of
    // the former third segment, element frame 60.
    EXPECT_EQ(glNowIndexInNowEl, 60u);
    EXPECT_EQ(LoadNowIndex[0], 60u);
    EXPECT_EQ(LoadUseFrSuu[0], 70);
    // The band keeps its width, so the scale has to be worked out again from the new length of 70
    // frames.
    EXPECT_FLOAT_EQ(FramesPerPixel, 70.0f / float(TimelineWidth));
    EXPECT_EQ(Text(IDC_TOTAL_FRAMES), "70");
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_EQ(WaitCursorDepth, 0);
}

// Position 80 is in segment 2, and after the delete no segment has that number. The selection
// falls back to segment 1 and the position to its mark, 30, with the marker following.
TEST_F(SegmentsTest, DeletingTheLastSegmentSelectsTheNewLast) {
    OneElementCutAt(100, {30, 60});
    MoveTo(80);
    KukanDelete();
    EXPECT_EQ(Marks(), (Marks_t{0, 30, 60}));
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndex, 30u);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(30));
}

TEST_F(SegmentsTest, DeletingTheOnlySegmentEmptiesTheProject) {
    OneElementCutAt(100, {});
    // The controls are enabled first so that the disabled state checked below can only come from
    // the delete.
    EnableControlGroups(true);
    KukanDelete();
    EXPECT_EQ(glKukanSuu, 0u);
    // One mark remains in an empty project, which keeps the rule of one more mark than segments.
    EXPECT_EQ(glMarkSuu, 1u);
    EXPECT_EQ(glPlayListFrSuu, 0u);
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(LoadedCount, 0u);
    // With no frames there is no scale; zero stands for that, and index-to-x conversion has to
    // cope with it.
    EXPECT_EQ(FramesPerPixel, 0.0f);
    for (int32_t id : {IDC_PLAY, IDC_SAVE, IDC_CUT, IDC_FIRST_FRAME, IDC_JUMP_OK})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(MainWnd, id))) << id;
    EXPECT_EQ(Text(1003), "00h00m00s00");
    EXPECT_EQ(Text(IDC_TOTAL_FRAMES), "0");
}

TEST_F(SegmentsTest, DeleteOnAnEmptyProjectChangesNothing) {
    OneElementCutAt(100, {});
    KukanDelete();
    ASSERT_EQ(glKukanSuu, 0u);
    // The mark after the first still holds the old end; it is no length.
    KukanDelete();
    EXPECT_EQ(glKukanSuu, 0u);
    EXPECT_EQ(glMarkSuu, 1u);
    EXPECT_EQ(glPlayListFrSuu, 0u);
    // The second delete must not release the element again, or the count of loaded elements would
    // no longer be zero.
    EXPECT_EQ(LoadedCount, 0u);
    EXPECT_EQ(WaitCursorDepth, 0);
}

TEST_F(SegmentsTest, AnElementSharedByTwoSegmentsStaysLoaded) {
    OneElementCutAt(100, {});
    // The insertion at 50 cuts element 0 in two, so it is used on both sides of element 1, 50
    // frames each.
    InsertSecondAt(50, 50);
    ASSERT_EQ(Elements(), (Marks_t{0, 1, 0}));
    ASSERT_EQ(LoadUseFrSuu[0], 100);
    MoveTo(50);
    KukanDelete();
    EXPECT_EQ(Elements(), (Marks_t{0, 0}));
    EXPECT_EQ(LoadedCount, 1u);
    // Element 1 had a single segment, so deleting it brings its use to zero and takes it off the
    // loaded count.
    EXPECT_EQ(LoadUseFrSuu[1], 0);
    MoveTo(0);
    KukanDelete();
    // Half of element 0 is still in use after its first segment goes. An element is given up only
    // when its use reaches zero.
    EXPECT_EQ(LoadUseFrSuu[0], 50);
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_EQ(Starts(), (Marks_t{50}));
}

TEST_F(SegmentsTest, ReleaseForgetsTheSoundAndKeepsTheOtherFields) {
    FakeElement(0, 100);
    // FakeElement opens no file, so size and path are set by hand to see which of them survive the
    // release.
    LoadWaveSize[0] = 4000;
    LoadPath[0] = "/somewhere/a.avi";
    Insert(0, 0, 100);
    KukanDelete();
    EXPECT_EQ(LoadedCount, 0u);
    // Deleting lowers the loaded count at once, but the element's data stays until the undo
    // history lets go of it.
    EXPECT_TRUE(ElementHeldForUndo(0));
    EXPECT_EQ(LoadWaveSize[0], 4000u);
    // The element stays open for undo until no step can bring it back.
    ReleaseHeldElements();
    // The element already left the count when it was deleted, so the real release must not
    // subtract it a second time.
    EXPECT_EQ(LoadedCount, 0u);
    EXPECT_EQ(LoadWaveSize[0], 0u);
    uint8_t byte = 0;
    EXPECT_FALSE(ReadWave(0, 0, &byte, 1));
    EXPECT_EQ(LoadpAviFile[0], nullptr);
    EXPECT_EQ(LoadFrSuu[0], 100u);
    EXPECT_EQ(LoadPath[0], "/somewhere/a.avi");
}

TEST_F(SegmentsTest, ReleaseOfAnOpenFileClosesItsStreamsAndDecoder) {
    std::string a = MakeAvi("a.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -f lavfi -i sine=r=44100 -t 1 "
                                     "-c:v mjpeg -c:a pcm_s16le");
    std::string b = MakeAvi("b.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 1 -c:v mjpeg");
    ASSERT_TRUE(OpenElement(0, a));
    // The sound stream must be open here, or finding it null after the release would prove
    // nothing.
    ASSERT_NE(LoadpAviAudio[0], nullptr);
    Insert(0, 0, 30);
    ASSERT_NE(LoadLastFrame[0], nullptr) << "the thumbnail was decoded";
    ASSERT_TRUE(OpenElement(1, b));
    // 30 is the end mark of the one-second element a, so b is placed after it without a cut.
    MoveTo(30);
    Insert(1, 0, 30);
    ASSERT_EQ(LoadedCount, 2u);
    MoveTo(0);
    KukanDelete();
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_NE(LoadpAviFile[0], nullptr);
    // The element stays open for undo until no step can bring it back.
    ReleaseHeldElements();
    EXPECT_EQ(LoadedCount, 1u);
    EXPECT_EQ(LoadpAviFile[0], nullptr);
    EXPECT_EQ(LoadpAviVideo[0], nullptr);
    EXPECT_EQ(LoadpAviAudio[0], nullptr);
    EXPECT_EQ(LoadpGetFrame[0], nullptr);
    EXPECT_EQ(LoadLastFrame[0], nullptr);
    EXPECT_NE(LoadpAviFile[1], nullptr);
    EXPECT_NE(LoadpGetFrame[1], nullptr);
    // The remaining segment moved to the front, so the position now resolves to element 1, whose
    // file must still be open.
    EXPECT_EQ(glNowElNum, 1u);
    // The freed slot takes the next file.
    ASSERT_TRUE(OpenElement(0, a));
    // Only b's 30 frames are left, so 30 is the end mark again and the reused slot 0 comes second
    // in the list.
    MoveTo(30);
    Insert(0, 0, 30);
    EXPECT_EQ(Elements(), (Marks_t{1, 0}));
    EXPECT_EQ(LoadedCount, 2u);
}

struct InsertCase {
    const char* name;
    std::vector<uint32_t> cuts; // of the 100-frame element in slot 0
    uint32_t position;
    Marks_t marks;
    Marks_t elements;
    // Index of the inserted segment, which is also the one selected afterwards.
    uint32_t newSegment;
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertPlaces : public ProjectTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertPlaces, PutTheNewSegmentWhereThePositionSays) {
    const InsertCase& c = GetParam();
    OneElementCutAt(100, c.cuts);
    FakeElement(1, 20);
    MoveTo(c.position);
    Insert(1, 0, 20);
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(Elements(), c.elements);
    EXPECT_EQ(glNowKukanNum, c.newSegment);
    // The position goes one past the new segment's mark, for example to 51 for a mark at 50. This
    // holds because 20 frames are inserted; a one-frame segment has no such index.
    EXPECT_EQ(glNowIndex, glMarkPLIndex[c.newSegment] + 1);
    EXPECT_EQ(glPlayListFrSuu, 120u);
    EXPECT_EQ(LoadUseFrSuu[1], 20);
    // A cut made for the insertion splits element 0 but uses no more and no fewer of its frames.
    EXPECT_EQ(LoadUseFrSuu[0], 100);
    EXPECT_FLOAT_EQ(FramesPerPixel, 120.0f / float(TimelineWidth));
    EXPECT_EQ(Text(IDC_TOTAL_FRAMES), "120");
}

// Close to a mark the insertion goes to the mark and makes no cut. Around an inner mark this
// reaches four frames either way: 46 and 54 go to 50, while 55 cuts. Before the end mark it
// reaches only three: 97 goes to 100, while 96 cuts.
INSTANTIATE_TEST_SUITE_P(
    Table, InsertPlaces,
    ::testing::Values(InsertCase{"AtFrameZero", {}, 0, {0, 20, 120}, {1, 0}, 0},
                      InsertCase{"AtFrameOne", {}, 1, {0, 20, 120}, {1, 0}, 0},
                      InsertCase{"ThreeBeforeTheEnd", {}, 97, {0, 100, 120}, {0, 1}, 1},
                      InsertCase{"OnTheEndMark", {}, 100, {0, 100, 120}, {0, 1}, 1},
                      InsertCase{"InsideCutsThere", {}, 50, {0, 50, 70, 120}, {0, 1, 0}, 1},
                      InsertCase{"FourBeforeTheEndCutsThere", {}, 96, {0, 96, 116, 120}, {0, 1, 0}, 1},
                      InsertCase{"OnAMarkGoesBeforeIt", {50}, 50, {0, 50, 70, 120}, {0, 1, 0}, 1},
                      InsertCase{"FourAfterAMark", {50}, 54, {0, 50, 70, 120}, {0, 1, 0}, 1},
                      InsertCase{"FourBeforeAMark", {50}, 46, {0, 50, 70, 120}, {0, 1, 0}, 1},
                      InsertCase{"FiveAfterAMarkCuts", {50}, 55, {0, 50, 55, 75, 120}, {0, 0, 1, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegmentsTest, CutBeforeAnInsertKeepsTheElementFrames) {
    OneElementCutAt(100, {});
    FakeElement(1, 20);
    MoveTo(50);
    Insert(1, 5, 20);
    // The new segment starts at the requested element frame 5, and the second half of the cut
    // element goes on at 50, where the first half stopped.
    EXPECT_EQ(Starts(), (Marks_t{0, 5, 50}));
    // The position is 51, one frame into the segment at mark 50, so the element frame is 5 + 1 =
    // 6.
    EXPECT_EQ(glNowIndexInNowEl, 6u);
    EXPECT_EQ(LoadNowIndex[1], 6u);
}

TEST_F(SegmentsTest, AOneFrameInsertStaysSelected) {
    OneElementCutAt(100, {});
    FakeElement(1, 1);
    MoveTo(0);
    Insert(1, 0, 1);
    EXPECT_EQ(Marks(), (Marks_t{0, 1, 101}));
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(glNowElNum, 1u);
    // One past the mark would be index 1, which already belongs to segment 1, so the position
    // stays on the mark itself.
    EXPECT_EQ(glNowIndex, 0u);
}

TEST_F(SegmentsTest, RecordsMoveWithTheirPictures) {
    for (uint32_t k = 0; k < 4; ++k) {
        glKukanElNum[k] = 10 + k;
        glKukanStartInEl[k] = 100 + k;
        // Each record gets its own shade of red, so a picture can be traced to the record it came
        // from.
        FillRect(*glhKukanBmpDC[k].hdc, Rect{0, 0, 400, 277}, Rgb(k * 40, 0, 0));
    }
    // The arguments are destination, source and count. The ranges overlap upwards, so copying from
    // the front would spread record 0 over all of them.
    KukanRecordsMove(1, 0, 3);
    EXPECT_EQ((Marks_t{glKukanElNum, glKukanElNum + 4}), (Marks_t{10, 10, 11, 12}));
    EXPECT_EQ((Marks_t{glKukanStartInEl, glKukanStartInEl + 4}), (Marks_t{100, 100, 101, 102}));
    // The bottom right pixel shows that the picture was copied to its full 400 x 277 size.
    for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(PixelAt(*glhKukanBmpDC[k].hdc, 399, 276), Rgb((k - 1) * 40, 0, 0));
    // This is the opposite overlap, moving down as a delete does. Record 3 is not written and
    // keeps its old 12.
    KukanRecordsMove(0, 1, 3);
    EXPECT_EQ((Marks_t{glKukanElNum, glKukanElNum + 4}), (Marks_t{10, 11, 12, 12}));
    EXPECT_EQ(PixelAt(*glhKukanBmpDC[2].hdc, 0, 0), Rgb(80, 0, 0));
}

TEST_F(SegmentsTest, TheSpareRecordAfterTheLastSegmentMovesHarmlessly) {
    // Record 50 lies past the last possible segment and has no picture surface. Moves to and from
    // it must carry the numbers and leave the picture out.
    ASSERT_EQ(glhKukanBmpDC[50].hdc, nullptr);
    glKukanElNum[49] = 7;
    KukanRecordsMove(50, 49, 1);
    EXPECT_EQ(glKukanElNum[50], 7u);
    KukanRecordsMove(49, 50, 1);
    EXPECT_EQ(glKukanElNum[49], 7u);
}
