// Every routed command, reached the way a user reaches it: a click, a list
// choice or a context-menu item on the running program with a loaded video.
#include <cstdlib>

#include "app_fixture.h"
#include "destinations/destinations.h"
#include "project/project.h"

namespace {
// 300 frames at 30 fps, a key frame every 25 frames.
std::string MakeClip(const std::string& dir) {
    std::string path = dir + "/clip.avi";
    // 30 frames a second for 10 seconds give the 300 frames, and -g 25 puts key frames at 0, 25,
    // 50 and so on. The expected positions in the tests below rest on these numbers.
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30 -t 10 -c:v mpeg4 -g 25 -bf 0 '" +
                      path + "'";
    // A failed command, for instance where ffmpeg is not installed, gives an empty path, and
    // StartWithClip stops on it.
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

class Routing : public AppRun {
protected:
    // A failed ASSERT leaves only this helper and not the test that called it. Callers therefore
    // wrap it, like GoTo, in ASSERT_NO_FATAL_FAILURE. The folder and the clip are made first, and
    // Start then runs in that same folder.
    void StartWithClip() {
        MakeDir();
        std::string clip = MakeClip(dir);
        ASSERT_FALSE(clip.empty());
        ASSERT_TRUE(Start());
        ClickControl(Ctl(1009)); // the wide window: the timeline at y 300
        PumpMessages();
        PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {clip}, Point{20, 320}), 0);
        PumpMessages();
        ASSERT_EQ(LoadedCount, 1u);
        ASSERT_EQ(glPlayListFrSuu, 300u);
    }
    void GoTo(uint32_t index) {
        SetWindowText(Ctl(1028), std::to_string(index));
        ClickControl(Ctl(1029));
        PumpMessages();
        ASSERT_EQ(glNowIndex, index);
    }
    void Click(int32_t id) {
        ClickControl(Ctl(id));
        PumpMessages();
    }
    void Menu(int32_t command) {
        // The answer must be in place before the click is pumped. It stays set afterwards, so a
        // later menu gets the same command until another answer is set.
        SetMenuAnswer([command](const std::vector<MenuItem>&) { return command; });
        PostMessage(MainWnd, WM_RBUTTONDOWN, 0, MakePointParam(5, 5));
        PumpMessages();
    }
};
}

TEST_F(Routing, StepButtonsMoveByTheirSteps) {
    ASSERT_NO_FATAL_FAILURE(StartWithClip());
    // From frame 150 every one of these steps stays inside the clip: the longest reach 50 and 250.
    const std::pair<int32_t, int32_t> steps[] = {{1023, -1}, {1022, 1},  {1041, -3},  {1042, 3},   {1032, -5},  {1033, 5},
                                                 {1030, -10}, {1031, 10}, {1034, -50}, {1035, 50}, {1025, -100}, {1024, 100}};
    for (auto [id, step] : steps) {
        ASSERT_NO_FATAL_FAILURE(GoTo(150));
        Click(id);
        EXPECT_EQ(glNowIndex, uint32_t(150 + step)) << id;
    }
    // Steps of 500 and 1000 leave the clip on either side and stop at its ends: 150 - 500 gives 0,
    // and 150 + 500 gives 299, the index of the last frame.
    const std::pair<int32_t, uint32_t> clamped[] = {{1036, 0}, {1037, 299}, {1038, 0}, {1039, 299}};
    for (auto [id, expected] : clamped) {
        ASSERT_NO_FATAL_FAILURE(GoTo(150));
        Click(id);
        EXPECT_EQ(glNowIndex, expected) << id;
    }
}

TEST_F(Routing, KeyFrameFirstLastAndCutButtons) {
    ASSERT_NO_FATAL_FAILURE(StartWithClip());
    ASSERT_NO_FATAL_FAILURE(GoTo(30));
    Click(1044);
    EXPECT_EQ(glNowIndex, 50u);
    Click(1045);
    EXPECT_EQ(glNowIndex, 25u); // the search starts one frame back
    ASSERT_NO_FATAL_FAILURE(GoTo(60));
    Click(1045);
    EXPECT_EQ(glNowIndex, 50u);
    Click(1046);
    // The button for the last frame goes to 300, one past the last frame, whereas the step buttons
    // stop at 299.
    EXPECT_EQ(glNowIndex, 300u);
    Click(1047);
    EXPECT_EQ(glNowIndex, 0u);
    ASSERT_NO_FATAL_FAILURE(GoTo(100));
    Click(1000);
    EXPECT_EQ(glKukanSuu, 2u);
    // Segments count from 0. The cut at 100 makes frames 0 to 99 and 100 to 299, and the second of
    // them becomes the selected one.
    EXPECT_EQ(glNowKukanNum, 1u);
}

TEST_F(Routing, DeleteByButtonAndByMenu) {
    ASSERT_NO_FATAL_FAILURE(StartWithClip());
    ASSERT_NO_FATAL_FAILURE(GoTo(100));
    Click(1000);
    ASSERT_NO_FATAL_FAILURE(GoTo(200));
    Click(1000);
    ASSERT_EQ(glKukanSuu, 3u);
    // The cut at 200 left the last segment, number 2, selected, so going back gives 1 and going
    // forward gives 2 again.
    Menu(IDM_SELECT_PREV);
    EXPECT_EQ(glNowKukanNum, 1u);
    Menu(IDM_SELECT_NEXT);
    EXPECT_EQ(glNowKukanNum, 2u);
    Menu(IDM_DELETE_SEGMENT);
    EXPECT_EQ(glKukanSuu, 2u);
    Click(1055);
    EXPECT_EQ(glKukanSuu, 1u);
    // A menu closed without a choice must change nothing.
    Menu(0);
    EXPECT_EQ(glKukanSuu, 1u);
}

TEST_F(Routing, CheckBoxDestinationsAndLayout) {
    ASSERT_NO_FATAL_FAILURE(StartWithClip());
    // The flag is compared with its earlier value, so the test does not depend on the start-up
    // setting.
    bool before = NoDrawWhileDrag != 0;
    Click(1040);
    EXPECT_EQ(NoDrawWhileDrag != 0, !before);
    Click(1020);
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    WindowId list = Ctl(1060);
    ListBoxAdd(list, "/tmp");
    int32_t count = ListBoxCount(list);
    // The list is sorted, so the new entry is looked up by its text and not expected at the end.
    for (int32_t i = 0; i < count; ++i) {
        if (ListBoxText(list, i) != "/tmp") continue;
        UserSelectListEntry(list, i);
        PumpMessages();
    }
    EXPECT_EQ(glHozonSakiPath, "/tmp");
    Click(1061);
    EXPECT_EQ(ListBoxCount(list), count - 1);
    // StartWithClip has already made the window wide, so this click makes it narrow again.
    Click(1009);
    EXPECT_TRUE(glNarrowMode);
}

TEST_F(Routing, MenuStartsWithItsThreeSegmentItemsAndAnEmptyTableSaysSo) {
    ASSERT_TRUE(Start());
    std::vector<MenuItem> shown;
    SetMenuAnswer([&](const std::vector<MenuItem>& items) {
        shown = items;
        return 0;
    });
    PostMessage(MainWnd, WM_RBUTTONDOWN, 0, 0);
    PumpMessages();
    ASSERT_GE(shown.size(), 3u);
    const size_t items = shown.size();
    EXPECT_EQ(shown[0].text, "選択区間（ピンク色）の 削除(&D)");
    EXPECT_EQ(shown[0].command, 102);
    EXPECT_EQ(shown[1].text, "前の区間に選択を移動(&V)");
    EXPECT_EQ(shown[2].text, "次の区間に選択を移動(&N)");
    EXPECT_EQ(shown[2].command, 106);
    ClearShownMessageBoxes();
    PopUpMenu(MainWnd); // the table is empty between right clicks
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "メニューアイテムがありません。");
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "PopUpMenu");
    // Put into the table by hand, this entry comes first and the regular items follow it, which
    // makes one more than before. Its text is what turns it into a separator.
    PopUpMenuAdd("ｾﾊﾟﾚｰﾀ", 0, false, false);
    MainWndContextMenu();
    ASSERT_EQ(shown.size(), items + 1);
    EXPECT_TRUE(shown[0].separator);
    EXPECT_FALSE(shown[1].separator);
}
