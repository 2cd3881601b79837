// Start-up: program-wide values, the first narrow bar, refusals.
#include <sys/mount.h>

#include "app_fixture.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "project/project.h"

namespace {
// The widths follow from the screen: the window is 100 narrower and the timeline another 30. A
// screen of 1920 gives 1820 and 1790, and one of 3840 gives 3740 and 3710.
struct WidthCase {
    int32_t screen;
    int32_t wndWidth;
    int32_t timelineWidth;
};
}

TEST_F(AppRun, ValuesFollowTheVirtualScreenWidth) {
    for (WidthCase c : {WidthCase{1920, 1820, 1790}, WidthCase{3840, 3740, 3710}}) {
        SCOPED_TRACE(c.screen);
        ASSERT_TRUE(Start(AppSetup{c.screen}));
        EXPECT_EQ(glMainWndWidth, c.wndWidth);
        EXPECT_EQ(glMainWndHeight, 550);
        EXPECT_EQ(TimelineWidth, c.timelineWidth);
        EXPECT_EQ(glMainWndMemDC.width, c.wndWidth);
        EXPECT_EQ(glMainWndMemDC.height, 550);
        EXPECT_EQ(PosMarkerX, 10);
        EXPECT_EQ(PosMarkerY, 354);
        EXPECT_EQ(MaxFps, 60.0f);
        EXPECT_EQ(glMarkSuu, 1u);
        EXPECT_EQ(glBuhinFolder, CurrentDirectory() + "/部品");
        EXPECT_EQ(glHozonSakiPath, dir + "/Desktop");
        EXPECT_TRUE(glNarrowMode);
        EXPECT_EQ(TimelineTop, 0);
        Rect r = GetWindowRect(MainWnd);
        EXPECT_EQ(r.left, 40);
        // The bar is 95 high, so this bottom edge means a top of 555, the y that the position file
        // gets when the bar is not moved.
        EXPECT_EQ(r.bottom, 650);
        EXPECT_EQ(r.right - r.left, c.wndWidth);
        EXPECT_EQ(r.bottom - r.top, 95);
        EXPECT_TRUE(IsWindowTopmost(MainWnd));
        EXPECT_TRUE(Exists("個人設定"));
        EXPECT_TRUE(Exists("ファイルマップフォルダ/MainWndMemDC ZelkamEdit0.txt"));
        // Ends this run so that the next width starts a fresh program. The name is cleared too,
        // because Start would otherwise go on using the folder that has just been removed.
        TearDown();
        dir.clear();
    }
}

TEST_F(AppRun, TitlesAndTheHiddenDestinationWindow) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetWindowText(MainWnd),
              "ZelkamEdit（動画専用です。なるべく画質を落とさず編集できるソフトです。ただし、複雑な編集は上手くいかないことがあ"
              "ります。ご了承ください。）(元のファイルはそのまま残ります)");
    ASSERT_NE(HozonWnd, 0u);
    EXPECT_EQ(GetWindowText(HozonWnd), "HozonFolderPath");
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
    Rect r = GetWindowRect(HozonWnd);
    EXPECT_EQ(r.right - r.left, 722);
    EXPECT_EQ(r.bottom - r.top, 121);
}

TEST_F(AppRun, ThumbnailSurfacesExistBeforeTheFolder) {
    ASSERT_TRUE(Start());
    // All 50 surfaces must be there with no video loaded, so code that draws a thumbnail finds one
    // from the start.
    for (int k = 0; k < 50; ++k) {
        ASSERT_NE(glhKukanBmpDC[k].hdc, nullptr) << k;
        EXPECT_EQ(glhKukanBmpDC[k].width, 400);
        EXPECT_EQ(glhKukanBmpDC[k].height, 277);
        EXPECT_TRUE(glhKukanBmpDC[k].hdc->halftone);
    }
    // Made before the working folder existed: paging memory, no file.
    EXPECT_FALSE(Exists("ファイルマップフォルダ/glhKukanBmpDC ZelkamEdit0.txt"));
}

namespace {
struct PosCase {
    const char* name;
    const char* file; // nullptr: no position file
    int32_t x, y;
};
}

TEST_F(AppRun, NarrowPositionFileCases) {
    // Positions are held inside the work area, which is 1920 by 1040 here. The bar is 1820 by 95,
    // so left ends at 1920 - 1820 = 100 and top at 1040 - 95 = 945; negative values become 0. A
    // number counts only when its line is complete: in "100\r\n200" the 200 has no line break and
    // top becomes 0. With no file at all the default 40, 555 holds.
    const PosCase cases[] = {
        {"no file", nullptr, 40, 555},
        {"negative left", "-1200\r\n80\r\n", 0, 80},
        {"no final line break", "100\r\n200", 100, 0},
        // 12a reads as 169 (LoadWndPosTakesEveryByteAsADigit); the bar,
        // 1820 wide, would then pass the screen's right edge.
        {"letter in the number", "12a\r\n5\r\n", 100, 5},
        {"saved on a larger screen", "5000\r\n3000\r\n", 100, 945},
        {"near INT32_MAX", "2147483000\r\n2147483647\r\n", 100, 945},
        {"no complete line", "77", 0, 0},
        {"further lines ignored", "5\r\n6\r\n7\r\n", 5, 6},
    };
    for (const PosCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDir();
        if (c.file) WriteFile(dir + "/個人設定/MainWndPos細.txt", c.file);
        ASSERT_TRUE(Start());
        Rect r = GetWindowRect(MainWnd);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.bottom - r.top, 95);
        TearDown();
        dir.clear();
    }
}

TEST_F(AppRun, LoadWndPosTakesEveryByteAsADigit) {
    ASSERT_TRUE(Start());
    // A narrow window keeps the right edge out of play: 169 + 300 is far below 1920, so the number
    // that was read shows up unchanged.
    MoveWindow(MainWnd, 0, 0, 300, 95, false);
    WriteFile(dir + "/pos.txt", "12a\r\n5\r\n");
    LoadWndPos("pos.txt", MainWnd);
    Rect r = GetWindowRect(MainWnd);
    // The letter a has code 97, and 97 - 48 gives 49 as its digit value. After 1 and 2 the sum is
    // 12 * 10 + 49 = 169.
    EXPECT_EQ(r.left, 169);
    EXPECT_EQ(r.top, 5);
    // Loading a position moves the window and leaves its size alone.
    EXPECT_EQ(r.right - r.left, 300);
}

TEST_F(AppRun, SecondInstanceEndsSilently) {
    MakeDir();
    // The test plays the first instance. It takes the lock in the folder that Start passes on as
    // lockFolder, so MakeDir has to come first, and the lock name must be the one the program asks
    // for.
    SetInstanceLockFolder(dir);
    ASSERT_TRUE(AcquireInstanceLock("Dsapbi203dap"));
    EXPECT_FALSE(Start());
    EXPECT_EQ(MainWnd, 0u);
    EXPECT_TRUE(TopLevelWindows().empty());
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(AppRun, NoAudioDeviceEndsBeforeAnyWindow) {
    struct Case {
        int32_t inputs, outputs;
        const char* caption;
    };
    for (Case c : {Case{0, 1, "（；‘ v‘）/音声入力デバイスがありません。"}, Case{1, 0, "（；‘ v‘）/音声出力デバイスがありません。"}}) {
        SCOPED_TRACE(c.caption);
        AppSetup s;
        s.audioInputs = c.inputs;
        s.audioOutputs = c.outputs;
        EXPECT_FALSE(Start(s));
        EXPECT_TRUE(TopLevelWindows().empty());
        // One message in the second round as well: the record of shown boxes starts empty with
        // each run.
        ASSERT_EQ(ShownMessageBoxes().size(), 1u);
        EXPECT_EQ(ShownMessageBoxes()[0].caption, c.caption);
        // No main window exists yet, so the box has no owner.
        EXPECT_EQ(ShownMessageBoxes()[0].owner, 0u);
        EXPECT_TRUE(ShownMessageBoxes()[0].flags & MB_TOPMOST);
        TearDown();
        dir.clear();
    }
}

TEST_F(AppRun, GarbageSettingsAndAnUnusableWorkingFolderAreSurvived) {
    MakeDir();
    // Names the program wants for folders are taken by files: nothing can be
    // written there, and no surface gets a backing file.
    WriteFile(dir + "/個人設定", "not a folder");
    WriteFile(dir + "/ファイルマップフォルダ", "not a folder");
    ASSERT_TRUE(Start());
    EXPECT_EQ(glhKukanBmpDC[0].width, 400);
    ASSERT_NE(glMainWndMemDC.hdc, nullptr);
    // Going wide makes the program use its settings in mid-run, not only when it closes.
    ClickControl(Ctl(1009));
    PumpMessages();
    Close();
    EXPECT_TRUE(QuitPosted());
    bool told = false;
    // One such message is enough; how many appear is not fixed here.
    for (const MessageBoxRecord& b : ShownMessageBoxes()) told |= b.text == "FileWriteMy2 INVALID_HANDLE_VALUE";
    EXPECT_TRUE(told);
    EXPECT_EQ(ReadFile(dir + "/個人設定"), "not a folder");
    EXPECT_EQ(ReadFile(dir + "/ファイルマップフォルダ"), "not a folder");
}

// A working folder on a disk with 1 MiB left: the surfaces whose blocks
// cannot be reserved live in paging memory, and the program starts, paints
// and ends as usual.
TEST_F(AppRun, StartsAndPaintsOnANearlyFullDisk) {
    MakeDir();
    std::string disk = dir + "/disk";
    std::filesystem::create_directory(disk);
    // Mounting needs rights that an ordinary user may lack, so the test is skipped then and does
    // not fail.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Undoes the mount on every way out of the test, also after a failed ASSERT. It runs before
    // TearDown, so the folder is no longer a mount point when it is removed. The process has to
    // leave the disk first, hence the chdir before the unmount.
    struct Unmount {
        std::string back, disk;
        ~Unmount() {
            EXPECT_EQ(chdir(back.c_str()), 0);
            EXPECT_EQ(umount2(disk.c_str(), MNT_DETACH), 0); // lazily: a failed run may still hold files there
        }
    } unmount{dir, disk};
    // The program uses relative paths for its working folder, so this puts it on the small disk.
    // The lock and the Desktop folder stay outside, in dir.
    ASSERT_EQ(chdir(disk.c_str()), 0);
    std::filesystem::create_directory(kFileMapFolder); // left by an earlier run: the thumbnails want files too
    // 7 MiB of the 8 are taken, which leaves the 1 MiB.
    WriteFile(disk + "/filler", std::string(7u << 20, 'x'));
    ASSERT_TRUE(Start());
    ASSERT_NE(glMainWndMemDC.hdc, nullptr);
    for (int32_t k = 0; k < kMaxKukan; ++k) ASSERT_NE(glhKukanBmpDC[k].hdc, nullptr) << k;
    EXPECT_TRUE(ShownMessageBoxes().empty());
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GrabWindowClient(MainWnd, px, w, h));
    ASSERT_GT(w, 20);
    // Pixels lie row by row, so this is row 3, column 20. The mask drops the top byte, which is
    // not part of the colour.
    EXPECT_EQ(px[size_t(3) * size_t(w) + 20] & 0xFFFFFF, Rgb(30, 0, 0)) << "the timeline strip is painted";
    Close();
    EXPECT_TRUE(QuitPosted());
    EXPECT_FALSE(Exists(kFileMapFolder));
}

TEST_F(AppRun, BinaryGarbageInThePositionFileIsReadAsWell) {
    MakeDir();
    std::string junk;
    // 37 is odd, so the bytes run through all 256 values before they repeat. Neighbours differ by
    // 37, so a carriage return is never followed by a line feed and the junk holds no complete
    // line.
    for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 37) & 0xFF);
    WriteFile(dir + "/個人設定/MainWndPos細.txt", junk);
    WriteFile(dir + "/個人設定/MainWndPos.txt", "\r\n\r\n\r\n");
    ASSERT_TRUE(Start());
    // The click brings in the wide layout, whose position file holds nothing but empty lines.
    ClickControl(Ctl(1009));
    PumpMessages();
    Rect r = GetWindowRect(MainWnd);
    // No exact place is expected from such input, only that the window does not start left of or
    // above the screen.
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
}
