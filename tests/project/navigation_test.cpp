// Stepping, first/last frame, the typed jump and the read-outs.
#include <gtest/gtest.h>

#include "app/shell.h"
#include "display/display.h"
#include "platform/graphics.h"
#include "platform/window.h"
#include "project/editing.h"
#include "project/project.h"
#include "project_fixture.h"

namespace {
// Control ids of the main window, for Text and Click.
constexpr int32_t kTotalTime = 1003;
constexpr int32_t kStepBack10 = 1030;
constexpr int32_t kStepOn1000 = 1039;
constexpr int32_t kStepOn1 = 1022;
} // namespace

struct TimeCase {
    uint32_t ms;
    const char* text;
};
// GoogleTest finds this overload by argument type and uses it to name the case in its messages.
// Without it the struct would be printed as raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.ms << " ms"; }

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, Formats) { EXPECT_EQ(MsToTimeText(GetParam().ms), GetParam().text); }

// Hundredths are cut, not rounded, so 999 ms reads s00 and 99. Hours may grow past two digits:
// 360000000 / 3600000 = 100. The name generator builds on the number because test names must be
// unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TimeText,
                         ::testing::Values(TimeCase{3723456, "01h02m03s45"}, TimeCase{999, "00h00m00s99"},
                                           TimeCase{0, "00h00m00s00"}, TimeCase{1000, "00h00m01s00"},
                                           TimeCase{59999, "00h00m59s99"}, TimeCase{360000000, "100h00m00s00"},
                                           // Hundredths through a float: 429496729.5 rounds to 429496736.
                                           TimeCase{4294967295u, "1193h02m47s36"}),
                         [](const auto& info) { return "Ms" + std::to_string(info.param.ms); });

using NavigationTest = ProjectTest;

TEST_F(NavigationTest, ReadOutsAtThirtyFramesPerSecond) {
    OneElementCutAt(90, {});
    // Frame times are worked out from MaxFps, so it is set before MoveTo writes them. Frame 30 is
    // then at 1 s, and the 60 frames after it last 2 s.
    MaxFps = 30.0f;
    MoveTo(30);
    EXPECT_EQ(Text(IDC_NOW_TIME), "00h00m01s00");
    EXPECT_EQ(Text(IDC_AFTER_TIME), "00h00m02s00");
    ShowTotals();
    EXPECT_EQ(Text(kTotalTime), "00h00m03s00");
    EXPECT_EQ(Text(IDC_TOTAL_FRAMES), "90");
}

TEST_F(NavigationTest, FrameTimesRoundTheQuotientToAFloat) {
    FakeElement(0, 3000, 29.97);
    Insert(0, 0, 3000);
    MoveTo(1898);
    // 1898000 / 29.97 is 63329.998: 63330 as a float, 63329 in double precision.
    EXPECT_EQ(Text(IDC_NOW_TIME), "00h01m03s33");
    // 3000 - 1898 = 1102 frames are left, and 1102000 / 29.97 is about 36770 ms.
    EXPECT_EQ(Text(IDC_AFTER_TIME), "00h00m36s77");
    EXPECT_EQ(Text(kTotalTime), "00h01m40s10");
}

TEST_F(NavigationTest, TotalTimeUsesTheFirstSlotsRate) {
    FakeElement(0, 60, 20.0);
    FakeElement(1, 60, 30.0);
    Insert(0, 0, 60);
    MoveTo(60);
    Insert(1, 0, 60);
    // 120 frames at the 20 fps of slot 0 last 6 s. The higher rate of slot 1 would give 4 s.
    EXPECT_EQ(Text(kTotalTime), "00h00m06s00");
    MoveTo(60);
    // The frame times use the highest rate of all elements.
    EXPECT_EQ(Text(IDC_NOW_TIME), "00h00m02s00");
}

// One press of `button` from play-list index `from` must end at `to`.
struct StepCase {
    const char* name;
    uint32_t from;
    int32_t button;
    uint32_t to;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// ProjectTest is already a test fixture, so the parameter comes in through WithParamInterface and
// not through a second fixture base.
class Steps : public ProjectTest, public ::testing::WithParamInterface<StepCase> {};

// A step has to keep the position, its read-out, the element's own index and the marker together.
// The only segment starts at element frame 0, so one number serves for all of them. The wait
// cursor must be back at depth 0 afterwards.
TEST_P(Steps, StayInsideThePlayList) {
    OneElementCutAt(1200, {});
    MoveTo(GetParam().from);
    Click(GetParam().button);
    EXPECT_EQ(glNowIndex, GetParam().to);
    EXPECT_EQ(Text(IDC_NOW_FRAME), std::to_string(GetParam().to));
    EXPECT_EQ(LoadNowIndex[0], GetParam().to);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(GetParam().to));
    EXPECT_EQ(WaitCursorDepth, 0);
}

// With 1200 frames the last one is 1199. Stepping back from 3 by ten stops at 0, and 700 + 1000
// stops at 1199. The end mark 1200 is a valid position to start from, but a step from it lands on
// the last frame.
INSTANTIATE_TEST_SUITE_P(Table, Steps,
                         ::testing::Values(StepCase{"BackTenFromThree", 3, kStepBack10, 0},
                                           StepCase{"BackTen", 500, kStepBack10, 490},
                                           StepCase{"ThousandNearTheEnd", 700, kStepOn1000, 1199},
                                           StepCase{"OneFromTheLastFrame", 1199, kStepOn1, 1199},
                                           StepCase{"OneFromTheEndMark", 1200, kStepOn1, 1199},
                                           StepCase{"OneIntoTheNextFrame", 41, kStepOn1, 42}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NavigationTest, StepAcrossSegmentsFollowsTheElementFrames) {
    OneElementCutAt(100, {});
    InsertSecondAt(100, 100);
    MoveTo(95);
    StepFrames(10);
    // 95 + 10 = 105 lies in the second segment, which starts at mark 100, so its element shows
    // frame 5.
    EXPECT_EQ(glNowKukanNum, 1u);
    EXPECT_EQ(glNowElNum, 1u);
    EXPECT_EQ(LoadNowIndex[1], 5u);
}

TEST_F(NavigationTest, FirstStepHidesTheDragHint) {
    WindowId hint = GetDlgItem(MainWnd, IDC_DRAG_HINT);
    StepFrames(1);
    EXPECT_TRUE(IsWindowVisible(hint)) << "nothing loaded: no step at all";
    OneElementCutAt(100, {});
    StepFrames(1);
    EXPECT_FALSE(IsWindowVisible(hint));
    StepFrames(-1);
    EXPECT_FALSE(IsWindowVisible(hint));
}

TEST_F(NavigationTest, StepShowsTheWaitBeforeTheDecode) {
    OneElementCutAt(100, {});
    // The memory picture is filled with a colour other than black first, so black found later can
    // only have been painted by the step.
    FillRect(*glMainWndMemDC.hdc, Rect{0, 0, glMainWndMemDC.width, glMainWndMemDC.height}, Rgb(0, 222, 222));
    StepFrames(5);
    // 640 x 480 at 0.625: the whole 400 x 300 frame area is black.
    EXPECT_EQ(PixelAt(*glMainWndMemDC.hdc, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(PixelAt(*glMainWndMemDC.hdc, 399, 299), Rgb(0, 0, 0));
    // Column 400 is the first one right of the frame area, so the blackening must not reach it.
    EXPECT_NE(PixelAt(*glMainWndMemDC.hdc, 400, 10), Rgb(0, 0, 0));
    Surface& canvas = WindowCanvas(MainWnd);
    EXPECT_EQ(PixelAt(canvas, 5, 1), Rgb(0, 0, 0));
    bool text = false;
    // Looks for one pixel that is not black where the wait text goes. The exact glyphs don't
    // matter.
    for (int32_t y = 118; y < 150 && !text; ++y)
        for (int32_t x = 150; x < 390 && !text; ++x) text = PixelAt(canvas, x, y) != Rgb(0, 0, 0);
    EXPECT_TRUE(text) << "wait text on the black frame";
}

TEST_F(NavigationTest, FirstAndLastFrameInTheOnlySegment) {
    OneElementCutAt(90, {});
    MaxFps = 30.0f;
    MoveTo(40);
    Click(IDC_LAST_FRAME);
    // The last-frame button goes to the end mark, one past the last frame, so the read-out equals
    // the total. The element has no frame 90 and therefore stays at 89.
    EXPECT_EQ(glNowIndex, 90u);
    EXPECT_EQ(Text(IDC_NOW_FRAME), Text(IDC_TOTAL_FRAMES));
    EXPECT_EQ(Text(IDC_AFTER_TIME), "00h00m00s00");
    EXPECT_EQ(LoadNowIndex[0], 89u);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(90));
    Click(IDC_FIRST_FRAME);
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_EQ(Text(IDC_NOW_FRAME), "0");
    EXPECT_EQ(LoadNowIndex[0], 0u);
}

TEST_F(NavigationTest, FirstAndLastFrameDoNothingInAMiddleSegment) {
    // The segments are 0 to 29, 30 to 59 and 60 to 89. Frame 45 is in the middle one, 45 - 30 = 15
    // frames from its start.
    OneElementCutAt(90, {30, 60});
    MaxFps = 30.0f;
    SetWindowText(GetDlgItem(MainWnd, IDC_JUMP_FRAME), "45");
    Click(IDC_JUMP_OK);
    ASSERT_EQ(glNowIndex, 45u);
    std::string nowTime = Text(IDC_NOW_TIME);
    std::string afterTime = Text(IDC_AFTER_TIME);
    int32_t marker = PosMarkerX;
    // Neither button may move the position from a middle segment, so the values noted above must
    // come back unchanged after both.
    for (int32_t button : {IDC_FIRST_FRAME, IDC_LAST_FRAME}) {
        Click(button);
        EXPECT_EQ(glNowIndex, 45u);
        EXPECT_EQ(glNowKukanNum, 1u);
        EXPECT_EQ(glNowIndexInNowEl, 45u);
        EXPECT_EQ(glNowIndexInNowKukan, 15u);
        EXPECT_EQ(PosMarkerX, marker);
        EXPECT_EQ(Text(IDC_NOW_TIME), nowTime);
        EXPECT_EQ(Text(IDC_AFTER_TIME), afterTime);
        EXPECT_EQ(Text(IDC_NOW_FRAME), "45");
    }
}

struct JumpCase {
    const char* name;
    const char* typed;
    uint32_t to;
};
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }

// Each case types a text into the jump box and confirms it. Starting at 7 tells an ignored jump
// from a jump to 0.
class Jumps : public ProjectTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(Jumps, GoOnlyToFramesOfThePlayList) {
    OneElementCutAt(90, {});
    MoveTo(7);
    LoadNowIndex[0] = 7;
    SetWindowText(GetDlgItem(MainWnd, IDC_JUMP_FRAME), GetParam().typed);
    Click(IDC_JUMP_OK);
    EXPECT_EQ(glNowIndex, GetParam().to);
    EXPECT_EQ(LoadNowIndex[0], GetParam().to);
}

// 89 is the last index accepted. The end mark 90 is refused here, although the last-frame button
// reaches it. Letters go through the digit arithmetic too: "abc" gives 49, then 49 * 10 + 50 =
// 540, then 540 * 10 + 51 = 5451, which is past the end and ignored.
INSTANTIATE_TEST_SUITE_P(Table, Jumps,
                         ::testing::Values(JumpCase{"TwentyFive", "25", 25}, JumpCase{"LastFrame", "89", 89},
                                           JumpCase{"TotalFramesIgnored", "90", 7},
                                           JumpCase{"LargeIgnored", "4294967295", 7},
                                           JumpCase{"EmptyGoesToZero", "", 0},
                                           // '0' + 10 is ':', so ":" reads as ten.
                                           JumpCase{"NonDigitsUseTheArithmetic", ":", 10},
                                           JumpCase{"LettersIgnored", "abc", 7}),
                         [](const auto& info) { return std::string(info.param.name); });
