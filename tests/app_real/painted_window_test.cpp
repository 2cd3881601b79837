// The editor on the real Qt backend (offscreen platform): the first painted bar.
#include "app_real/real_app.h"
#include "playback/playback.h"
#include "project/project.h"

// Samples single pixels of the grabbed window; in the expressions 1 + n, n is the row in the
// buffer and the 1 is the shift on the window.
TEST_F(RealApp, NarrowBarIsPaintedOnePixelBelowTheBuffer) {
    ASSERT_TRUE(AppStartup());
    for (int i = 0; i < 20; ++i) PumpMessages();
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GrabWindowClient(MainWnd, px, w, h));
    // The minimum size keeps the samples below inside the grabbed pixels; the farthest are at
    // column 20 and row 52.
    ASSERT_GE(w, 400);
    ASSERT_GE(h, 55);
    // Pixels lie row by row, w to a row. The mask drops the top byte, which Rgb values leave at
    // zero.
    auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(5, 20), Rgb(0, 222, 222)) << "background left of the band";
    EXPECT_EQ(at(20, 1), Rgb(30, 0, 0)) << "upper strip starts at window row 1";
    EXPECT_EQ(at(20, 1 + 51), Rgb(30, 0, 0)) << "lower strip";
    EXPECT_EQ(at(12, 1 + 7), Rgb(255, 255, 255)) << "white band above the prompt";
}

TEST_F(RealApp, WideWindowShowsEveryControlOfTheTable) {
    ASSERT_TRUE(AppStartup());
    ClickControl(GetDlgItem(MainWnd, 1009));
    for (int i = 0; i < 20; ++i) PumpMessages();
    ASSERT_FALSE(glNarrowMode);
    for (int32_t i = 0; i < kMainControlCount; ++i) {
        const ControlDef& c = kMainControls[i];
        NativeWidgetState s;
        ASSERT_TRUE(QueryNativeWidget(GetDlgItem(MainWnd, c.id), s)) << c.id;
        // The layout switch moves these two, so their place is not compared with the table; their
        // visibility and text still are.
        bool movedInNarrow = c.id == 1002 || c.id == 1003;
        if (!movedInNarrow) {
            EXPECT_EQ(s.rect.left, c.x) << c.id;
            EXPECT_EQ(s.rect.top, c.y) << c.id;
            EXPECT_EQ(s.rect.right - s.rect.left, c.width) << c.id;
            EXPECT_EQ(s.rect.bottom - s.rect.top, c.height) << c.id;
        }
        EXPECT_EQ(s.visible, (c.style & CTL_VISIBLE) != 0) << c.id;
        // Edits and list boxes show content rather than a caption, and the text of 1009 changes
        // with the layout.
        if (c.cls != ControlClass::Edit && c.cls != ControlClass::ListBox && c.id != 1009) {
            EXPECT_EQ(s.text, c.caption) << c.id;
        }
    }
}

// The preview thread's end reaches the window thread through Qt's own loop.
TEST_F(RealApp, TheFastPreviewEndsAndGivesTheControlsBack) {
    std::string clip = dir + "/keys.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=320x240:rate=30 -t 2 -c:v mjpeg '" +
                           clip + "'").c_str()),
              0);
    ASSERT_TRUE(AppStartup());
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {clip}, Point{700, 200}), 0);
    PumpMessages();
    ASSERT_EQ(glKukanSuu, 1u);
    const uint32_t start = glNowIndex;
    ASSERT_TRUE(ClickControl(GetDlgItem(MainWnd, IDC_FAST_PREVIEW)));
    // Waits at least 30 seconds before giving up. The loop must pump as well as sleep, because the
    // end of the preview is handled on this thread; after a timeout the check of glFastState below
    // fails.
    for (int i = 0; i < 30000 && glFastState != 0; ++i) {
        PumpMessages();
        usleep(1000);
    }
    EXPECT_EQ(glFastState, 0);
    // The preview must leave the position where it was when the button was clicked.
    EXPECT_EQ(glNowIndex, start);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(MainWnd, IDC_FAST_PREVIEW)));
}
