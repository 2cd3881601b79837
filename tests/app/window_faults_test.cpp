// What the window shows after each way of moving the position, reached
// through the window's own messages: the read-outs name the position, the
// paint that follows leaves no copy of the marker behind, and the wheel
// steps like the step buttons.
#include <cstdlib>

#include "app_fixture.h"
#include "project/editing.h"
#include "project/project.h"

namespace {

constexpr Color kMarkerErased = Rgb(192, 192, 192);
constexpr uint32_t kCut = 100;

// 300 frames at 30 fps, a key frame every 25 frames.
std::string MakeClip(const std::string& dir) {
    std::string path = dir + "/clip.avi";
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30 -t 10 -c:v mpeg4 -g 25 -bf 0 '" +
                      path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

void Wheel(int32_t notches, bool shift, int32_t x, int32_t y) {
    const uintptr_t turn = MakeWord(shift ? uint16_t(MK_SHIFT) : uint16_t(0), uint16_t(int16_t(notches * WHEEL_DELTA)));
    PostMessage(MainWnd, WM_MOUSEWHEEL, turn, MakePointParam(x, y));
}

Point InSegment(uint32_t k) {
    const Rect box = RegionBox(glhKukanRgn[k]);
    return {box.left + 3, box.top + 20};
}

struct MoveCase {
    const char* name;
    void (*act)();
    uint32_t position;
};

const MoveCase kMoves[] = {
    {"after_cut", [] {}, kCut + 1},
    {"segment_click",
     [] {
         const Point p = InSegment(0);
         PostMessage(MainWnd, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(p.x, p.y));
         PostMessage(MainWnd, WM_LBUTTONUP, 0, MakePointParam(p.x, p.y));
     },
     0},
    {"delete_button", [] { ClickControl(GetDlgItem(MainWnd, IDC_DELETE_SEGMENT)); }, 0},
    {"menu_previous_segment",
     [] {
         SetMenuAnswer([](const std::vector<MenuItem>&) { return IDM_SELECT_PREV; });
         PostMessage(MainWnd, WM_RBUTTONDOWN, 0, 0);
     },
     0},
    // Towards the user is on in time.
    {"wheel_over_frame_view", [] { Wheel(-3, false, 200, 100); }, kCut + 4},
    {"wheel_with_shift_over_band", [] { Wheel(1, true, 600, 330); }, kCut + 1 - 10},
    {"wheel_over_marker", [] { Wheel(-1, false, PosMarkerX, PosMarkerY + 20); }, kCut + 2},
    {"wheel_elsewhere", [] { Wheel(-1, false, 700, 100); }, kCut + 1},
};

class WindowMoves : public AppRun, public ::testing::WithParamInterface<MoveCase> {
protected:
    void LoadAndCut() {
        MakeDir();
        const std::string clip = MakeClip(dir);
        ASSERT_FALSE(clip.empty());
        ASSERT_TRUE(Start());
        ClickControl(Ctl(IDC_WND_MODE)); // the wide layout, with the frame view
        PumpMessages();
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {clip}, Point{20, 320}), 0);
        PumpMessages();
        ASSERT_EQ(glPlayListFrSuu, 300u);
        ExpectReadOutsNameThePosition("after the load");
        SetWindowText(Ctl(IDC_JUMP_FRAME), std::to_string(kCut));
        ClickControl(Ctl(IDC_JUMP_OK));
        ClickControl(Ctl(IDC_CUT));
        PumpMessages();
        ASSERT_EQ(glKukanSuu, 2u);
    }
    static void ExpectReadOutsNameThePosition(const std::string& when) {
        EXPECT_EQ(GetWindowText(Ctl(IDC_NOW_FRAME)), std::to_string(glNowIndex)) << when;
        EXPECT_EQ(GetWindowText(Ctl(IDC_NOW_TIME)), MsToTimeText(uint32_t(float(1000 * glNowIndex) / MaxFps)))
            << when;
    }
    // The marker's body row on the window, which is one pixel lower than the buffer.
    static int32_t GreyMarkerPixels() {
        Surface& canvas = WindowCanvas(MainWnd);
        int32_t grey = 0;
        for (int32_t x = 0; x < canvas.width; ++x) grey += PixelAt(canvas, x, PosMarkerY + 1 + 20) == kMarkerErased;
        return grey;
    }
};

TEST_P(WindowMoves, ReadOutsAndPaintFollowThePosition) {
    ASSERT_NO_FATAL_FAILURE(LoadAndCut());
    GetParam().act();
    PumpMessages();
    EXPECT_EQ(glNowIndex, GetParam().position);
    ExpectReadOutsNameThePosition(GetParam().name);
    EXPECT_EQ(GreyMarkerPixels(), 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, WindowMoves, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// The wheel steps only while the step buttons can be used.
TEST_F(AppRun, WheelAndDeleteRestWithNothingLoaded) {
    ASSERT_TRUE(Start());
    ClickControl(Ctl(IDC_WND_MODE));
    PumpMessages();
    EXPECT_FALSE(IsWindowEnabled(Ctl(IDC_DELETE_SEGMENT)));
    EXPECT_FALSE(ClickControl(Ctl(IDC_DELETE_SEGMENT)));
    Wheel(-1, false, 200, 100);
    PumpMessages();
    EXPECT_EQ(glNowIndex, 0u);
    EXPECT_TRUE(IsWindowVisible(Ctl(IDC_DRAG_HINT)));
}

} // namespace
