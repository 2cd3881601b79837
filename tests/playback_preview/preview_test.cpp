// Button 1021: the key-frame walk of the preview thread, the position it
// leaves alone, and the commands that meet a running preview.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "display/display.h"
#include "media/media_fixture.h"
#include "platform/window.h"
#include "playback/playback.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

// What the preview thread reports through its test seam.
std::mutex gShownMutex;
std::vector<uint32_t> gShown;
// While set, the thread waits after its first frame until a stop is
// requested or the test lets it go.
std::atomic<bool> gHoldFirst{false};
std::atomic<bool> gLetGo{false};
std::atomic<bool> gHolding{false};
// While set, the thread rests this long after each picture, so the window
// thread surely meets it drawing.
std::atomic<int32_t> gRestMs{0};

constexpr auto kCap = std::chrono::seconds(30);

bool WaitFor(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + kCap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RecordShown(uint32_t frame) {
    size_t count = 0;
    {
        std::lock_guard lock(gShownMutex);
        gShown.push_back(frame);
        count = gShown.size();
    }
    if (gRestMs) std::this_thread::sleep_for(std::chrono::milliseconds(gRestMs));
    if (count != 1 || !gHoldFirst) return;
    gHolding = true;
    WaitFor([] { return gLetGo || glFastState == -1; });
}

class PreviewTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        gShown.clear();
        gHoldFirst = gLetGo = gHolding = false;
        gRestMs = 0;
        FastPreviewShown = RecordShown;
    }
    void TearDown() override {
        gLetGo = true;
        ProgramTest::TearDown();
        FastPreviewShown = nullptr;
    }

    static std::string OneKeyClip() {
        return MakeAvi("onekey.avi", "-f lavfi -i testsrc=size=64x48:rate=30 -t 1 -c:v mpeg4 -g 1000 -bf 0 "
                                     "-sc_threshold 1000000000");
    }
    void DropAndGo(const std::string& path, uint32_t index) {
        ASSERT_FALSE(path.empty());
        Drop({path});
        ASSERT_EQ(glKukanSuu, 1u) << BoxLog();
        GoToPlayListIndex(index);
        ShowNowIndex();
        PumpMessages();
    }
    void Press1021() { ASSERT_TRUE(ClickControl(GetDlgItem(MainWnd, IDC_FAST_PREVIEW))); }
    // The small clip at `index`, with a preview that waits after its first picture.
    void StartHeldPreview(uint32_t index) {
        ASSERT_NO_FATAL_FAILURE(DropAndGo(SmallClip(), index));
        gHoldFirst = true;
        ASSERT_NO_FATAL_FAILURE(Press1021());
        ASSERT_TRUE(WaitUntilHeld());
    }
    // Pumps the window thread's messages until the preview is over.
    static bool PumpUntilOver() {
        return WaitFor([] {
            PumpMessages();
            return glFastState == 0;
        });
    }
    static bool WaitUntilHeld() { return WaitFor([] { return gHolding.load(); }); }
    static std::vector<uint32_t> Shown() {
        std::lock_guard lock(gShownMutex);
        return gShown;
    }
    static bool Enabled(int32_t id) { return IsWindowEnabled(GetDlgItem(MainWnd, id)); }
};

std::vector<uint32_t> EverySecond(uint32_t from, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t f = from; f <= last; f += 2) v.push_back(f);
    return v;
}

TEST_F(PreviewTest, AllKeyFramesAreShownAtEverySecondFrameUpToTheElementsEnd) {
    DropAndGo(SmallClip(), 0);
    Press1021();
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), EverySecond(0, 28));
}

TEST_F(PreviewTest, WithOnlyTheFirstKeyFrameTheCurrentFrameIsShownAndThePreviewEnds) {
    DropAndGo(OneKeyClip(), 5);
    Press1021();
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), std::vector<uint32_t>{5});
}

TEST_F(PreviewTest, AfterThePreviewPositionMarkerReadOutAndControlsAreAsBefore) {
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(7));
    EXPECT_FALSE(Enabled(IDC_FAST_PREVIEW));
    EXPECT_FALSE(Enabled(IDC_SAVE));
    EXPECT_FALSE(Enabled(IDC_CUT));
    gLetGo = true;
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), EverySecond(7, 27));
    EXPECT_EQ(glNowIndex, 7u);
    EXPECT_EQ(glNowIndexInNowEl, 7u);
    EXPECT_EQ(PosMarkerX, PlayListIndexToX(7));
    EXPECT_EQ(GetWindowText(GetDlgItem(MainWnd, IDC_NOW_FRAME)), "7");
    EXPECT_TRUE(Enabled(IDC_FAST_PREVIEW));
    EXPECT_TRUE(Enabled(IDC_SAVE));
    EXPECT_TRUE(Enabled(IDC_CUT));
}

// The window mode button stays usable: its timeline is drawn on the canvas
// the preview draws on (in the narrow window, where the pictures go too), in
// turn with it.
TEST_F(PreviewTest, SwitchingTheWindowModeWhileItDrawsLeavesTheWalkWhole) {
    DropAndGo(SmallClip(), 0);
    const std::vector<uint32_t> walk = EverySecond(0, 28);
    gRestMs = 5;
    Press1021();
    ASSERT_TRUE(Enabled(IDC_WND_MODE));
    int32_t switches = 0;
    // No paint in between: its lock would order the two threads' drawing.
    ASSERT_TRUE(WaitFor([&] {
        if (ClickControl(GetDlgItem(MainWnd, IDC_WND_MODE))) ++switches;
        return Shown().size() == walk.size();
    }));
    ASSERT_TRUE(PumpUntilOver());
    if (glNarrowMode) ClickControl(GetDlgItem(MainWnd, IDC_WND_MODE));
    EXPECT_GE(switches, 1);  // a loaded machine may finish the walk after one
    EXPECT_EQ(Shown(), walk);
}

// The picture on the window is the frame view's own: same frame, same size,
// same smooth stretch.
TEST_F(PreviewTest, TheFirstPictureIsTheCurrentFrameAsTheFrameViewShowsIt) {
    if (glNarrowMode) SwitchWndMode();
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(3));
    int32_t w = 0, h = 0;
    ShownFrameSize(glNowElNum, w, h);
    ASSERT_GT(w, 64);
    std::vector<Color> drawn;
    {
        WindowCanvasGuard guard(MainWnd);
        const Surface& canvas = guard.Canvas();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) drawn.push_back(PixelAt(canvas, x, y));
    }
    gLetGo = true;
    ASSERT_TRUE(PumpUntilOver());
    PaintMainView(WindowCanvas(MainWnd));
    std::vector<Color> view;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) view.push_back(PixelAt(*glMainWndMemDC.hdc, x, y));
    EXPECT_TRUE(drawn == view);
}

TEST_F(PreviewTest, PressingAgainWhileItRunsDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(0));
    EXPECT_FALSE(ClickControl(GetDlgItem(MainWnd, IDC_FAST_PREVIEW)));
    FastPreviewStart();
    gLetGo = true;
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), EverySecond(0, 28));
}

struct StartCase {
    const char* name;
    uint32_t fromEnd; // the start position, counted back from the end mark
};

class PreviewAtTheEnd : public PreviewTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(PreviewAtTheEnd, ShowsNothingAndEnds) {
    DropAndGo(SmallClip(), 0);
    GoToPlayListIndex(glPlayListFrSuu - GetParam().fromEnd);
    const uint32_t start = glNowIndex;
    Press1021();
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(glNowIndex, start);
    EXPECT_TRUE(Enabled(IDC_FAST_PREVIEW));
}

INSTANTIATE_TEST_SUITE_P(Starts, PreviewAtTheEnd,
                         ::testing::Values(StartCase{"LastFrame", 1}, StartCase{"EndMark", 0}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewTest, PlayStopEndsARunningPreview) {
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(0));
    PlayStop();
    EXPECT_EQ(glFastState, -1);
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), std::vector<uint32_t>{0});
    EXPECT_EQ(glNowIndex, 0u);
}

TEST_F(PreviewTest, PlayStopWithoutAPreviewLeavesTheButtonUsable) {
    DropAndGo(SmallClip(), 0);
    PlayStop();
    EXPECT_EQ(glFastState, 0);
    Press1021();
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), EverySecond(0, 28));
}

TEST_F(PreviewTest, ADropEndsTheRunningPreviewBeforeItLoads) {
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(0));
    Drop({Clip("second.avi")}, BandPoint(TimelineLeft + TimelineWidth - 2));
    EXPECT_EQ(glFastState, 0);
    EXPECT_EQ(glKukanSuu, 2u) << BoxLog();
    EXPECT_EQ(Shown(), std::vector<uint32_t>{0});
}

TEST_F(PreviewTest, DeletingWhileItRunsIsRefusedAndThePreviewGoesOn) {
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(0));
    KukanDelete();
    EXPECT_EQ(glKukanSuu, 1u);
    gLetGo = true;
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_EQ(Shown(), EverySecond(0, 28));
    KukanDelete();
    EXPECT_EQ(glKukanSuu, 0u);
}

TEST_F(PreviewTest, ClosingTheWindowEndsThePreviewFirst) {
    ASSERT_NO_FATAL_FAILURE(StartHeldPreview(0));
    SendMessage(MainWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(glFastState, 0);
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(Shown(), std::vector<uint32_t>{0});
}

// Nothing to decode: the preview ends at once instead of drawing from a
// missing frame.
TEST_F(PreviewTest, WithNothingLoadedThePreviewEndsWithoutDrawing) {
    FastPreviewStart();
    ASSERT_TRUE(PumpUntilOver());
    EXPECT_TRUE(Shown().empty());
}

} // namespace
