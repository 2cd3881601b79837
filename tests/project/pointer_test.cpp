// The left button on the timeline and the selection commands.
#include <gtest/gtest.h>

#include "app/shell.h"
#include "display/display.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"
#include "project_fixture.h"

namespace {

// These are functions because the layout and the marker can move during a test, so the heights
// have to be read at each call.
int32_t BandY() { return TimelineTop + 20; }
int32_t MarkerBodyY() { return PosMarkerY + 20; }

// SendMessage returns after the window has handled the message, so a test can check the result on
// the next line without pumping.
void Press(int32_t x, int32_t y) { SendMessage(MainWnd, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y)); }
void Move(int32_t x, int32_t y, bool down = true) {
    SendMessage(MainWnd, WM_MOUSEMOVE, down ? MK_LBUTTON : 0, MakePointParam(x, y));
}
void Release(int32_t x, int32_t y) { SendMessage(MainWnd, WM_LBUTTONUP, 0, MakePointParam(x, y)); }

} // namespace

// One element of 1790 frames cut at 895: on the 1790-pixel band frame i sits
// at x = i + 10.
class PointerTest : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // Cutting leaves the position at 895, so the tests start in the second segment.
        OneElementCutAt(1790, {895});
    }
};

TEST_F(PointerTest, PressOnAnotherSegmentSelectsItsFirstFrame) {
    ASSERT_EQ(glNowKukanNum, 1u);
    // x = 100 stands over frame 90, but a press on another segment goes to that segment's first
    // frame, with the marker at x = 10.
    Press(100, BandY());
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(PosMarkerX, 10);
    EXPECT_EQ(Text(IDC_NOW_FRAME), "0");
    EXPECT_EQ(CaptureWindow(), MainWnd);
    Release(100, BandY());
    EXPECT_EQ(CaptureWindow(), 0u);
    EXPECT_EQ(glNowIndex, 0u);
}

TEST_F(PointerTest, PressOnTheCurrentSegmentKeepsThePosition) {
    MoveTo(1200);
    Press(1500, BandY());
    EXPECT_EQ(glNowIndex, 1200u);
    EXPECT_EQ(glNowKukanNum, 1u);
    Press(1500, TimelineTop + 2);
    EXPECT_EQ(glNowIndex, 1200u);
}

TEST_F(PointerTest, DragFollowsThePointerAndStopsAtTheEnds) {
    MoveTo(500);
    PosMarkerX = PlayListIndexToX(500);
    DrawTimeline(nullptr);
    Press(PosMarkerX, MarkerBodyY());
    ASSERT_EQ(glPosDragging, 1);
    struct {
        int32_t x;
        uint32_t index;
        int32_t marker;
    } const moves[] = {{710, 700, 710}, {5, 0, 10}, {-40, 0, 10}, {2500, 1789, 1799}, {1000, 990, 1000}};
    // The index is x - 10, held between 0 and 1789: 710 gives 700, -40 gives 0 and 2500 gives 1789
    // with the marker at 1799. The moves use y = 0, away from the marker, since only x counts once
    // the drag runs.
    for (const auto& m : moves) {
        Move(m.x, 0);
        EXPECT_EQ(glNowIndex, m.index) << m.x;
        EXPECT_EQ(PosMarkerX, m.marker) << m.x;
        EXPECT_EQ(LoadNowIndex[0], m.index) << m.x;
        EXPECT_EQ(Text(IDC_NOW_FRAME), std::to_string(m.index));
    }
    EXPECT_EQ(glNowKukanNum, 1u);
    // The release position counts as a last move. It is left of the band, so the drag ends on
    // frame 0 and in the first segment.
    Release(-300, 0);
    EXPECT_EQ(glPosDragging, 0);
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(CaptureWindow(), 0u);
}

TEST_F(PointerTest, AMoveWithTheButtonUpEndsTheDrag) {
    DrawTimeline(nullptr);
    Press(PosMarkerX, MarkerBodyY());
    ASSERT_EQ(glPosDragging, 1);
    uint32_t before = glNowIndex;
    // A move without the button flag stands for a release the window never got. The drag ends and
    // the position doesn't follow to x = 300.
    Move(300, 0, false);
    EXPECT_EQ(glPosDragging, 0);
    EXPECT_EQ(glNowIndex, before);
}

TEST_F(PointerTest, HoverOverTheMarker) {
    DrawTimeline(nullptr);
    Move(PosMarkerX, MarkerBodyY(), false);
    EXPECT_EQ(PosMarkerHover, 1);
    Move(PosMarkerX + 30, MarkerBodyY(), false);
    EXPECT_EQ(PosMarkerHover, 0);
}

TEST_F(PointerTest, DraggingInTheNarrowLayoutWidensTheWindow) {
    SwitchWndMode();
    ASSERT_TRUE(glNarrowMode);
    DrawTimeline(nullptr);
    Press(PosMarkerX, MarkerBodyY());
    // The first move switches to the wide layout, and x is then read on the wide band: 400 - 10 =
    // 390.
    Move(400, 0);
    EXPECT_FALSE(glNarrowMode);
    EXPECT_EQ(TimelineTop, 300);
    EXPECT_EQ(glNowIndex, 390u);
}

TEST_F(PointerTest, APressOnTheMarkerPausesPlaybackUntilTheRelease) {
    DrawTimeline(nullptr);
    // Only the flag is set, so no sound or decoding runs before the press. The release does start
    // playback, from 210 - 10 = 200, which is why PlayStop is needed at the end.
    glPlaying = 1;
    Press(PosMarkerX, MarkerBodyY());
    EXPECT_EQ(glPlaying, 0);
    EXPECT_EQ(glPlayResume, 1);
    Move(210, 0);
    Release(210, 0);
    EXPECT_EQ(glPlayResume, 0);
    EXPECT_EQ(glPlaying, 1);
    EXPECT_EQ(glPlayStartIndex, 200u);
    PlayStop();
}

TEST_F(PointerTest, SelectionStepsStayInsideTheSegments) {
    // The second segment is already the last one, so selecting the next stays there and keeps its
    // first frame.
    SendMessage(MainWnd, WM_COMMAND, IDM_SELECT_NEXT, 0);
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndex, 895u);
    SendMessage(MainWnd, WM_COMMAND, IDM_SELECT_PREV, 0);
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(glNowIndex, 0u);
    MoveTo(300);
    // There is no segment before the first, but the step still goes from frame 300 back to the
    // start of the segment.
    KukanSelectStep(kSelectPrev);
    EXPECT_EQ(glNowKukanNum, 0u);
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(Text(IDC_NOW_FRAME), "0");
    MoveTo(1000);
    KukanSelectStep(kSelectNext);
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndex, 895u);
    EXPECT_EQ(LoadNowIndex[0], 895u);
}

TEST_F(PointerTest, SelectionOnAnEmptyProjectDoesNothing) {
    // There are two segments, so two deletions empty the play list.
    MoveTo(0);
    KukanDelete();
    MoveTo(0);
    KukanDelete();
    ASSERT_EQ(glKukanSuu, 0u);
    KukanSelectStep(kSelectNext);
    Press(100, BandY());
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(glPosDragging, 0);
}

TEST_F(PointerTest, NothingChangesTheTablesWhileThePreviewRuns) {
    DrawTimeline(nullptr);
    MoveTo(1000);
    // Setting the state by hand acts as a running preview, with no thread behind it. Marker drag,
    // band press, selection and deletion must all be refused.
    glFastState = 1;
    Press(PosMarkerX, MarkerBodyY());
    EXPECT_EQ(glPosDragging, 0);
    Press(100, BandY());
    KukanSelectStep(kSelectPrev);
    KukanDelete();
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowIndex, 1000u);
    EXPECT_EQ(glKukanSuu, 2u);
    glFastState = 0;
    // The same call works once the state is 0, so it was the preview state that held it back.
    KukanDelete();
    EXPECT_EQ(glKukanSuu, 1u);
}
