// The editor's windows on the real Qt backend: each layout has its own size,
// which the window manager's maximize cannot change, and the controls over
// the band survive the marker's moves.
#include "app_real/real_app.h"
#include "project/project.h"

namespace {

Rect ClientOnScreen(WindowId window) {
    NativeWidgetState s;
    EXPECT_TRUE(QueryNativeWidget(window, s));
    return s.rect;
}

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }

void Pump() {
    for (int i = 0; i < 20; ++i) PumpMessages();
}

// Dark pixels of the window, as the screen shows it, inside the box.
int32_t DarkPixels(const Rect& box) {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(GrabWindowClient(MainWnd, px, w, h));
    int32_t dark = 0;
    for (int32_t y = box.top; y < std::min(box.bottom, h); ++y)
        for (int32_t x = box.left; x < std::min(box.right, w); ++x)
            dark += (px[size_t(y) * size_t(w) + size_t(x)] & 0xFF) < 80;
    return dark;
}

} // namespace

TEST_F(RealApp, MaximizeKeepsEachLayoutsSize) {
    ASSERT_TRUE(AppStartup());
    Pump();
    for (bool narrow : {true, false}) {
        ASSERT_EQ(glNarrowMode, narrow);
        const Rect before = ClientOnScreen(MainWnd);
        ASSERT_TRUE(UserMaximize(MainWnd));
        Pump();
        const Rect after = ClientOnScreen(MainWnd);
        EXPECT_EQ(Width(after), Width(before)) << (narrow ? "narrow" : "wide");
        EXPECT_EQ(Height(after), Height(before)) << (narrow ? "narrow" : "wide");
        ClickControl(GetDlgItem(MainWnd, IDC_WND_MODE));
        Pump();
        EXPECT_NE(Height(ClientOnScreen(MainWnd)), Height(before)) << "the layout switch still sizes the window";
    }
}

// Moving the marker repaints the band and the marker next to the hint
// "↑ドラッグして動かせます", which stays legible.
TEST_F(RealApp, DragHintSurvivesTheMarkersMoves) {
    std::string clip = dir + "/clip.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=160x120:rate=30 -t 2 -c:v mjpeg '" +
                           clip + "'").c_str()),
              0);
    ASSERT_TRUE(AppStartup());
    ClickControl(GetDlgItem(MainWnd, IDC_WND_MODE));
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {clip}, Point{700, 200}), 0);
    Pump();
    ASSERT_EQ(glKukanSuu, 1u);
    const Rect hint{8, 387, 150, 400};
    const int32_t legible = DarkPixels(hint);
    ASSERT_GT(legible, 20);
    SetWindowText(GetDlgItem(MainWnd, IDC_JUMP_FRAME), "40");
    ClickControl(GetDlgItem(MainWnd, IDC_JUMP_OK));
    ClickControl(GetDlgItem(MainWnd, IDC_CUT));
    Pump();
    ASSERT_EQ(glKukanSuu, 2u);
    const Rect first = RegionBox(glhKukanRgn[0]);
    PostMessage(MainWnd, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(first.left + 3, first.top + 20));
    PostMessage(MainWnd, WM_LBUTTONUP, 0, MakePointParam(first.left + 3, first.top + 20));
    Pump();
    ASSERT_EQ(glNowIndex, 0u);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(MainWnd, IDC_DRAG_HINT)));
    EXPECT_EQ(DarkPixels(hint), legible);
}
