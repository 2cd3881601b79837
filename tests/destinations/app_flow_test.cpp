// The destinations inside the whole program (headless): start-up, the main
// window's list 1060 and buttons 1020 and 1061, shutdown and a restart.
#include "app/app_fixture.h"
#include "destinations/destinations.h"

namespace {

// Earlier working folders are kept until TearDown, because a restored destination may still point
// into one of them.
class DestinationAppFlow : public AppRun {
protected:
    // The instance lock lives as long as the process, so the next run starts
    // in a new working folder (with its own lock) that holds the settings.
    void Restart() {
        // A test that has already closed the window sets MainWnd to 0, and then no second Close is
        // made.
        if (MainWnd) Close();
        MainWnd = 0;
        HozonWnd = 0;
        PlatformShutdown();
        // The old path must be stored before dir is cleared: the copy below reads from it and
        // TearDown deletes it.
        earlierDirs.push_back(dir);
        dir.clear();
        MakeDir();
        std::filesystem::copy(earlierDirs.back() + "/" + kSettingsFolder, dir + "/" + kSettingsFolder);
        ASSERT_TRUE(Start());
    }
    void TearDown() override {
        AppRun::TearDown();
        for (const std::string& d : earlierDirs) std::filesystem::remove_all(d);
    }
    void DropOnHozonWnd(const std::string& path) {
        // The message is posted, then pumped, so the drop has been handled when this returns.
        PostMessage(HozonWnd, WM_DROPFILES, MakeDrop(HozonWnd, {path}, Point{50, 30}), 0);
        PumpMessages();
    }
    std::string SelectedEntry() const { return ListBoxGetSelText(Ctl(IDC_DEST_LIST)); }

    std::vector<std::string> earlierDirs;
};

TEST_F(DestinationAppFlow, DroppedAndChosenDestinationSurvivesARestart) {
    ASSERT_TRUE(Start());
    const std::string desktop = dir + "/Desktop";
    const std::string folder = dir + "/録画/ソフト";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(glHozonSakiPath, desktop);
    ASSERT_EQ(ListBoxCount(Ctl(IDC_DEST_LIST)), 1);

    ASSERT_TRUE(ClickControl(Ctl(IDC_ADD_DEST)));
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    // Only the folder exists, not clip.avi: the destination comes from the path of the dropped
    // file.
    DropOnHozonWnd(folder + "/clip.avi");
    ASSERT_TRUE(ClickControl(GetDlgItem(HozonWnd, IDC_HOZON_OK)));
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
    // Choosing the desktop first and the new folder second shows that glHozonSakiPath follows the
    // selection both ways.
    ASSERT_TRUE(UserSelectListEntry(Ctl(IDC_DEST_LIST), 0));
    EXPECT_EQ(glHozonSakiPath, desktop);
    ASSERT_TRUE(UserSelectListEntry(Ctl(IDC_DEST_LIST), 1));
    EXPECT_EQ(glHozonSakiPath, folder);

    Restart();
    EXPECT_EQ(glHozonSakiPath, folder);
    EXPECT_EQ(SelectedEntry(), folder);
    // Still two entries: the restart neither lost the folder nor added the desktop twice.
    EXPECT_EQ(ListBoxCount(Ctl(IDC_DEST_LIST)), 2);
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(DestinationAppFlow, DeletedChoiceIsNotRestored) {
    ASSERT_TRUE(Start());
    const std::string desktop = dir + "/Desktop";
    ASSERT_TRUE(UserSelectListEntry(Ctl(IDC_DEST_LIST), 0));
    ASSERT_TRUE(ClickControl(Ctl(IDC_DEST_DELETE)));
    EXPECT_EQ(ListBoxCount(Ctl(IDC_DEST_LIST)), 0);
    // Deleting the entry empties the list but leaves the current path in place.
    EXPECT_EQ(glHozonSakiPath, desktop);
    Close();
    MainWnd = 0;

    // Read before Restart, while dir still names the folder of the closed run.
    EXPECT_EQ(ReadFile(kHozonSakiListFile), "");
    Restart();
    ASSERT_EQ(ListBoxCount(Ctl(IDC_DEST_LIST)), 1) << "the fallback adds the desktop again";
    EXPECT_EQ(ListBoxText(Ctl(IDC_DEST_LIST), 0), dir + "/Desktop");
    // The desktop is back in the list and in use, yet not selected, so the deleted choice itself
    // was not brought back.
    EXPECT_EQ(SelectedEntry(), "");
    EXPECT_EQ(glHozonSakiPath, dir + "/Desktop");
}

TEST_F(DestinationAppFlow, FirstRunWithoutDesktopShowsTheWindowOnceCreated) {
    AppSetup noDesktop;
    noDesktop.desktop = false;
    ASSERT_TRUE(Start(noDesktop));
    // Fatal on purpose, since the lines below index the first box.
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, "保存先を指定してください。");
    EXPECT_EQ(ShownMessageBoxes()[0].caption, "ZelkamEdit");
    // Having MainWnd as owner proves that the main window existed when the message was shown.
    EXPECT_EQ(ShownMessageBoxes()[0].owner, MainWnd);
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    EXPECT_EQ(ListBoxCount(Ctl(IDC_DEST_LIST)), 0) << "no empty entry";

    Close();
    // Closing without a destination must not save an empty line that the next start would read as
    // an entry.
    EXPECT_EQ(ReadFile(kHozonSakiListFile), "");
    EXPECT_EQ(ReadFile(kHozonSakiSelFile), "");
}

} // namespace
