// The two layouts and keeping the window on the screen.
#include "app_fixture.h"
#include "project/project.h"

// Starts in the narrow bar, which the first click on 1009 leaves and the second restores.
// TimelineTop is 300 in the wide layout and 0 in the narrow one, so the same timeline code can
// serve both. The window is topmost only as a bar.
TEST_F(AppRun, SwitchingLayoutsMovesControlsAndTimeline) {
    ASSERT_TRUE(Start());
    ClickControl(Ctl(1009));
    PumpMessages();
    EXPECT_FALSE(glNarrowMode);
    EXPECT_EQ(TimelineTop, 300);
    EXPECT_EQ(GetWindowText(Ctl(1009)), "ウィンドウを細く");
    for (int32_t id : {1010, 1011, 1000, 1051, 1059, 1014, 1013}) EXPECT_TRUE(IsWindowVisible(Ctl(id))) << id;
    // The expected label top of 417 is above the main window's own top of 490 (1040 - 550), so
    // these rectangles count from the main window, while the main window's own rectangle is on the
    // screen.
    Rect label = GetWindowRect(Ctl(1002)), edit = GetWindowRect(Ctl(1003));
    EXPECT_EQ(label.left, 1069);
    EXPECT_EQ(label.top, 417);
    EXPECT_EQ(edit.left, 1122);
    EXPECT_EQ(edit.bottom - edit.top, 15);
    EXPECT_FALSE(IsWindowTopmost(MainWnd));
    Rect r = GetWindowRect(MainWnd);
    EXPECT_EQ(r.right - r.left, 1820);
    EXPECT_EQ(r.bottom - r.top, 550);
    // No wide position file: it grew at the bar's place and was pulled back into the work area.
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.bottom, 1040);

    ClickControl(Ctl(1009));
    PumpMessages();
    EXPECT_TRUE(glNarrowMode);
    EXPECT_EQ(TimelineTop, 0);
    EXPECT_TRUE(IsWindowTopmost(MainWnd));
    EXPECT_EQ(GetWindowRect(MainWnd).bottom - GetWindowRect(MainWnd).top, 95);
}

// One segment is set up by hand, without a video, to show that a layout switch shifts the stored
// regions by the change of TimelineTop: top 5 becomes 5 + 300 and then 5 again. Clicks are matched
// against these regions, so a region left behind would be hit in the wrong place.
TEST_F(AppRun, SegmentRegionsFollowTheLayout) {
    ASSERT_TRUE(Start());
    glKukanSuu = 1;
    glhKukanRgn[0] = CreateRectRegion(Rect{10, 5, 100, 49});
    ClickControl(Ctl(1009));
    PumpMessages();
    EXPECT_EQ(RegionBox(glhKukanRgn[0]).top, 305);
    ClickControl(Ctl(1009));
    PumpMessages();
    EXPECT_EQ(RegionBox(glhKukanRgn[0]).top, 5);
    // The hand-made segment leaves the count before the fixture closes the program.
    glKukanSuu = 0;
}

// The screen is 1920 wide and the work area 1040 high. A window past an edge moves by just the
// overshoot: right edge 2300 is 380 too far, so left 1800 becomes 1420, and bottom 1200 is 160 too
// low, so top 900 becomes 740. A window too big to fit ends at 0, which keeps its left or top edge
// reachable.
TEST_F(AppRun, KeepWndOnScreenCases) {
    ASSERT_TRUE(Start(AppSetup{1920}));
    struct Case {
        const char* name;
        Rect before;
        bool moved;
        int32_t x, y;
    };
    const Case cases[] = {
        {"inside", {100, 100, 600, 400}, false, 100, 100},
        {"past the right edge", {1800, 100, 2300, 400}, true, 1420, 100},
        {"left of the screen", {-50, 100, 450, 400}, true, 0, 100},
        {"below the work area", {100, 900, 600, 1200}, true, 100, 740},
        {"above the screen", {100, -30, 600, 270}, true, 100, 0},
        {"wider than the screen", {-10, 0, 2100, 300}, true, 0, 0},
        {"taller than the work area", {0, 10, 300, 1210}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveWindow(MainWnd, c.before.left, c.before.top, c.before.right - c.before.left,
                   c.before.bottom - c.before.top, false);
        EXPECT_EQ(KeepWndOnScreen(MainWnd), c.moved);
        Rect r = GetWindowRect(MainWnd);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        // Only the position may change, even for a window wider than the screen.
        EXPECT_EQ(r.right - r.left, c.before.right - c.before.left);
    }
}

TEST_F(AppRun, AWidePositionFarOffTheScreenComesBackWithoutOverflow) {
    MakeDir();
    // Adding the wide size to these values passes the int32 maximum of 2147483647: 2147483000 +
    // 1820 and 2147483647 + 550 both do. The file is written before the start so that it is there
    // when the wide layout is first opened.
    WriteFile(dir + "/個人設定/MainWndPos.txt", "2147483000\r\n2147483647\r\n");
    ASSERT_TRUE(Start());
    ClickControl(Ctl(1009));
    PumpMessages();
    Rect r = GetWindowRect(MainWnd);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 1040 - 550);
    EXPECT_EQ(r.right - r.left, 1820);
}
