// Closing the program: settings written, working files and folder removed.
#include "app_fixture.h"
#include "destinations/destinations.h"
#include "project/project.h"

TEST_F(AppRun, ClosingRightAfterStartWritesSettingsAndRemovesTheWorkingFolder) {
    ASSERT_TRUE(Start());
    Close();
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(QuitExitCode(), 0);
    EXPECT_TRUE(Exists("個人設定/保存先指定.txt"));
    EXPECT_TRUE(Exists("個人設定/選択保存先.txt"));
    // The bar was not moved, so this is its start-up place: left 40 and top 555, each on a line of
    // its own. The window was never wide, so no file for the wide position appears.
    EXPECT_EQ(ReadFile("個人設定/MainWndPos細.txt"), "40\r\n555\r\n");
    EXPECT_FALSE(Exists("個人設定/MainWndPos.txt"));
    EXPECT_FALSE(Exists("ファイルマップフォルダ"));
}

TEST_F(AppRun, ClosingWideWritesTheWidePositionOnly) {
    ASSERT_TRUE(Start());
    ClickControl(Ctl(1009));
    PumpMessages();
    ASSERT_FALSE(glNarrowMode);
    // The narrow position is already on disk before the program closes, and closing in the wide
    // layout must leave that file as it is.
    std::string narrow = ReadFile("個人設定/MainWndPos細.txt");
    EXPECT_EQ(narrow, "40\r\n555\r\n");
    MoveWindow(MainWnd, 70, 20, 1820, 550, true);
    Close();
    EXPECT_EQ(ReadFile("個人設定/MainWndPos.txt"), "70\r\n20\r\n");
    EXPECT_EQ(ReadFile("個人設定/MainWndPos細.txt"), narrow);
}

TEST_F(AppRun, WorkingFilesOfLoadedElementsAndShortPiecesAreDeleted) {
    MakeDir();
    for (const char* f : {"x.aviDroppedCopy.avi", "x.aviDroppedCopy.aviVideo.avi", "x.aviDroppedCopy.aviAudio.wav",
                          "y.aviDroppedCopy.avi", "Short3.avi", "Short49.aviDroppedCopy.avi", "new.avi", "new.wav",
                          "AviCreateByReWriting.avi", "keep.txt"})
        WriteFile(dir + "/" + f, "x");
    ASSERT_TRUE(Start());
    // Nothing is really loaded; only a path is entered in one slot. Its file name without the
    // folder leads to the working copies: x.avi stands for x.aviDroppedCopy.avi and its Video and
    // Audio files. y.avi is in no slot, so its copy stays, while the Short and new files go
    // without any slot naming them.
    LoadPath[4] = "/videos/x.avi";
    Close();
    for (const char* gone : {"x.aviDroppedCopy.avi", "x.aviDroppedCopy.aviVideo.avi", "x.aviDroppedCopy.aviAudio.wav",
                             "Short3.avi", "Short49.aviDroppedCopy.avi", "new.avi", "new.wav",
                             "AviCreateByReWriting.avi"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(Exists("y.aviDroppedCopy.avi"));
    EXPECT_TRUE(Exists("keep.txt"));
}

TEST_F(AppRun, ClearFolderKeepsASubfolderAndTheFolderWithIt) {
    MakeDir();
    WriteFile(dir + "/f/a.txt", "1");
    WriteFile(dir + "/f/b.txt", "2");
    WriteFile(dir + "/f/sub/c.txt", "3");
    // Only the files directly inside are deleted. The subfolder keeps its content, and the folder
    // stays because it is not empty.
    ClearFolder("f");
    EXPECT_FALSE(Exists("f/a.txt"));
    EXPECT_FALSE(Exists("f/b.txt"));
    EXPECT_TRUE(Exists("f/sub/c.txt"));
    std::filesystem::remove_all("f/sub");
    // With the subfolder gone the same call removes the folder itself.
    ClearFolder("f");
    EXPECT_FALSE(Exists("f"));
    // A folder that does not exist must simply be passed over; an exception here would fail the
    // test.
    ClearFolder("missing");
}

// A disk that fills while the settings are written: every settings file
// keeps its last whole content, and the loss of the destinations is told.
TEST_F(AppRun, SettingsThatCannotBeWrittenKeepTheirOldFiles) {
    MakeDir();
    const std::string list = dir + "/Desktop\r\n/mnt/movies\r\n";
    WriteFile(dir + "/個人設定/保存先指定.txt", list);
    WriteFile(dir + "/個人設定/選択保存先.txt", "/mnt/movies");
    WriteFile(dir + "/個人設定/MainWndPos細.txt", "60\r\n500\r\n");
    ASSERT_TRUE(Start());
    // The list and the window position are changed so that what Close would write differs from the
    // old files. Otherwise unchanged content would prove nothing.
    HozonSakiListAdd("/mnt/new");
    MoveWindow(MainWnd, 80, 400, 1820, 95, true);
    // The limit holds for Close alone and is lifted before the checks and the clean-up.
    SetWriteBudget(0);
    Close();
    SetWriteBudget(-1);
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(ReadFile("個人設定/保存先指定.txt"), list);
    EXPECT_EQ(ReadFile("個人設定/選択保存先.txt"), "/mnt/movies");
    EXPECT_EQ(ReadFile("個人設定/MainWndPos細.txt"), "60\r\n500\r\n");
    std::vector<std::string> texts;
    for (const MessageBoxRecord& b : ShownMessageBoxes()) texts.push_back(b.text);
    // Three files cannot be written but only two messages come: losing the window position is not
    // reported.
    EXPECT_EQ(texts, (std::vector<std::string>(2, "FileWriteMy2 INVALID_HANDLE_VALUE")));
    std::vector<std::string> names;
    ASSERT_TRUE(ListFolder("個人設定", names));
    // Exactly the three files written at the top may be there, so a leftover temporary file would
    // show as a fourth name.
    EXPECT_EQ(names.size(), 3u) << "no half-written file is left beside them";
}

// Links in the places of working files: each goes as a link, and what it
// points to stays.
TEST_F(AppRun, ShutdownNeverDeletesThroughALink) {
    MakeDir();
    namespace fs = std::filesystem;
    std::string user = dir + "/user";
    WriteFile(user + "/holiday.avi", "mine");
    WriteFile(user + "/sub/notes.txt", "mine too");
    WriteFile(dir + "/precious.avi", "keep");
    // Three cases: a folder link in place of the working folder, a file link under a working
    // file's name, and a folder link under the name of a short piece.
    fs::create_directory_symlink(user, dir + "/ファイルマップフォルダ");
    fs::create_symlink(dir + "/precious.avi", dir + "/new.avi");
    fs::create_directory_symlink(user, dir + "/Short3.avi");
    ASSERT_TRUE(Start());
    Close();
    EXPECT_EQ(ReadFile(user + "/holiday.avi"), "mine");
    EXPECT_EQ(ReadFile(user + "/sub/notes.txt"), "mine too");
    EXPECT_EQ(ReadFile(dir + "/precious.avi"), "keep");
    // Asks about the link itself. Exists follows links, so it would also report a link as gone
    // when only its target had been deleted.
    for (const char* link : {"ファイルマップフォルダ", "new.avi", "Short3.avi"})
        EXPECT_FALSE(fs::is_symlink(dir + "/" + link)) << link;
}

TEST_F(AppRun, ClearFolderRemovesLinksInsideAsLinks) {
    MakeDir();
    namespace fs = std::filesystem;
    WriteFile(dir + "/user/a.txt", "1");
    WriteFile(dir + "/f/b.txt", "2");
    fs::create_symlink(dir + "/user/a.txt", dir + "/f/to-file");
    fs::create_directory_symlink(dir + "/user", dir + "/f/to-folder");
    // Links count as plain entries, even the one to a folder, so nothing is left inside and the
    // folder goes too. A real subfolder would have kept it.
    ClearFolder("f");
    EXPECT_FALSE(Exists("f"));
    EXPECT_EQ(ReadFile(dir + "/user/a.txt"), "1");
}
