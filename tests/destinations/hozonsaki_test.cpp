// The probe, the start-up load, choosing and deleting entries, and the save
// at exit.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "app/shell.h"
#include "dest_fixture.h"
#include "destinations/destinations.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace {

using Texts = std::vector<std::string>;

class DestinationTest : public DestTest {};

// A usable folder is an absolute path to an existing folder in which the probe can create
// TEST.txt, and the probe file is gone afterwards. "good" and "." show the absolute part: both are
// refused although such folders exist.
TEST_F(DestinationTest, Probe) {
    const std::string good = MakeFolder("good");
    const std::string file = Abs("plain-file");
    WriteFile(file, "x");
    const std::string testIsFolder = MakeFolder("odd");
    // A folder that already has the probe's file name, so the probe cannot open a file there and
    // the answer is false.
    MakeFolder("odd/TEST.txt");
    struct Case {
        std::string folder;
        bool expected;
    };
    const Case cases[] = {
        {good, true},
        {good + "/", true},
        {MakeFolder("動画/ソフト"), true},
        {Abs("missing"), false},
        {file, false},
        {testIsFolder, false},
        {"", false},
        {"good", false},
        {".", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HozonSakiTest(c.folder), c.expected) << "\"" << c.folder << "\"";
        // Here TEST.txt is the folder made above, so it is meant to be still there.
        if (c.folder == testIsFolder) continue;
        EXPECT_FALSE(Exists(c.folder + "/TEST.txt")) << c.folder;
    }
}

// When TEST.txt already belongs to the user, the folder still counts as usable, but the file must
// be neither rewritten nor deleted. The second call would show whether the first one had changed
// what the probe finds.
TEST_F(DestinationTest, ProbeLeavesAnExistingTestFileUntouched) {
    const std::string folder = MakeFolder("has-test");
    const std::string probe = folder + "/TEST.txt";
    WriteFile(probe, "someone's notes\r\n");
    // A modification time far in the past: even a rewrite with the same bytes would move it, which
    // comparing the content alone could not show.
    struct utimbuf old {1000000000, 1000000000};
    ASSERT_EQ(utime(probe.c_str(), &old), 0);

    EXPECT_TRUE(HozonSakiTest(folder));
    EXPECT_TRUE(HozonSakiTest(folder));

    EXPECT_EQ(ReadFile(probe), "someone's notes\r\n");
    struct stat info {};
    ASSERT_EQ(stat(probe.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000);
}

// Opening TEST.txt for writing with truncation would go through the link and empty precious.txt.
// Both the target's content and the link itself must outlast the probe.
TEST_F(DestinationTest, ProbeDoesNotFollowAnExistingLinkIntoTruncation) {
    const std::string folder = MakeFolder("linked");
    const std::string target = Abs("precious.txt");
    WriteFile(target, "precious");
    std::filesystem::create_symlink(target, folder + "/TEST.txt");
    EXPECT_TRUE(HozonSakiTest(folder));
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_TRUE(Exists(folder + "/TEST.txt"));
}

// Start-up load: the two files as an earlier run left them.
struct StartupCase {
    const char* what;
    const char* listFile;      // nullptr: no file
    const char* selectionFile; // nullptr: no file
    Texts entries;             // "D" stands for the desktop folder
    std::string selected;      // "<none>" when nothing is selected
    // Expected glHozonSakiPath, which can differ from the selected entry: a remembered folder that
    // is gone stays selected in the list while the desktop is used.
    std::string destination;
};

// Lets the case table use short names such as "A", although the temporary folder has a different
// path on each run.
class StartupLoadTest : public DestTest {
protected:
    // Folder names in the cases are relative to the temporary folder; "D" is the desktop.
    std::string Expand(const std::string& text) const {
        if (text == "D") return desktop;
        // These two stay as they are: Abs("") would give the temporary folder with a slash, a real
        // folder instead of no text.
        if (text.empty() || text == "<none>") return text;
        return Abs(text);
    }
    // Expands every line of a settings file, keeping its line breaks.
    std::string ExpandFile(const char* text) const {
        std::string out;
        std::string line;
        for (const char* p = text; *p; ++p) {
            if (*p == '\r' || *p == '\n') {
                // Both CR and LF end a line here. For "A\r\nB" the CR flushes the expanded A, the
                // LF flushes an empty line that stays empty, and B is left for the return.
                out += Expand(line) + *p;
                line.clear();
                continue;
            }
            line += *p;
        }
        // The rest after the last break; it is empty, and adds nothing, when the text ends with
        // one.
        return out + Expand(line);
    }
};

// The destination comes from the first line of the selection file if that folder is usable,
// otherwise from the desktop, which is then added to the list. So "gone" gives A, D and gone in
// sorted order with D in use, while a usable B that is not in the list becomes the destination
// without being added or selected.
TEST_F(StartupLoadTest, Cases) {
    const StartupCase cases[] = {
        {"first run", nullptr, nullptr, {"D"}, "<none>", "D"},
        {"saved choice", "A\r\nB\r\n", "B", {"A", "B"}, "B", "B"},
        {"list without final CR LF", "A\r\nB", "B", {"A", "B"}, "B", "B"},
        {"selection with further lines", "A\r\nB\r\n", "B\r\nA\r\n", {"A", "B"}, "B", "B"},
        {"selection names a deleted folder", "A\r\ngone\r\n", "gone", {"A", "D", "gone"}, "gone", "D"},
        {"empty selection file", "A\r\nB\r\n", "", {"A", "B", "D"}, "<none>", "D"},
        {"selection not in the list", "A\r\n", "B", {"A"}, "<none>", "B"},
        {"exact entry beats a longer one", "A\r\nAB\r\n", "A", {"A", "AB"}, "A", "A"},
        {"empty line glues nothing", "A\r\n\r\nB\r\n", "B", {"A", "B"}, "B", "B"},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFolder("A");
        MakeFolder("AB");
        MakeFolder("B");
        // The list, both files and the global carry over between cases, so each is reset. Removing
        // a file that does not exist is no error, which the first-run case relies on.
        ListBoxReset(HozonSakiList());
        std::filesystem::remove(kHozonSakiListFile);
        std::filesystem::remove(kHozonSakiSelFile);
        if (c.listFile) WriteFile(kHozonSakiListFile, ExpandFile(c.listFile));
        if (c.selectionFile) WriteFile(kHozonSakiSelFile, ExpandFile(c.selectionFile));
        glHozonSakiPath = desktop;

        DestinationsStartupLoad();

        Texts expected;
        for (const std::string& e : c.entries) expected.push_back(Expand(e));
        EXPECT_EQ(Entries(), expected);
        EXPECT_EQ(Selected(), Expand(c.selected));
        EXPECT_EQ(glHozonSakiPath, Expand(c.destination));
        // Falling back to the desktop happens without a message; just the lack of a desktop makes
        // the program ask, as the next test shows.
        EXPECT_TRUE(ShownMessageBoxes().empty());
        EXPECT_FALSE(IsWindowVisible(HozonWnd));
    }
}

TEST_F(StartupLoadTest, NoUsableFolderAndNoDesktop) {
    // No destination window is made, so HozonWnd is 0 while the load runs and the wish to show it
    // has to be remembered.
    RestartWithoutDesktop(false);
    WriteFile(kHozonSakiListFile, Abs("gone") + "\r\n");
    WriteFile(kHozonSakiSelFile, Abs("gone"));

    DestinationsStartupLoad();

    EXPECT_EQ(glHozonSakiPath, "");
    EXPECT_EQ(Entries(), (Texts{Abs("gone")})) << "no empty entry is added";
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    const MessageBoxRecord& box = ShownMessageBoxes()[0];
    EXPECT_EQ(box.text, "保存先を指定してください。");
    EXPECT_EQ(box.caption, "ZelkamEdit");
    EXPECT_EQ(box.owner, MainWnd);
    EXPECT_TRUE(box.flags & MB_TOPMOST);

    // The destination window does not exist yet: it is shown once created.
    CreateHozonWindow();
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    EXPECT_EQ(GetWindowText(GetDlgItem(HozonWnd, IDC_HOZON_PATH)), "");
}

TEST_F(DestinationTest, CheckKeepsAUsableDestination) {
    glHozonSakiPath = MakeFolder("A");
    HozonSakiCheck();
    EXPECT_EQ(glHozonSakiPath, Abs("A"));
    EXPECT_TRUE(Entries().empty());
}

// Each failed check adds the desktop again, even if it is already listed, and leaves the selection
// alone. Two checks therefore give two equal entries.
TEST_F(DestinationTest, CheckFallsBackToTheDesktopEachTime) {
    glHozonSakiPath = Abs("gone");
    HozonSakiCheck();
    EXPECT_EQ(glHozonSakiPath, desktop);
    glHozonSakiPath = Abs("gone");
    HozonSakiCheck();
    EXPECT_EQ(Entries(), (Texts{desktop, desktop}));
    EXPECT_EQ(Selected(), "<none>");
}

// Here the window already exists when the check fails, so it is shown at once and not on a later
// creation.
TEST_F(DestinationTest, CheckShowsTheExistingWindowWithoutDesktop) {
    RestartWithoutDesktop(true);
    glHozonSakiPath = Abs("gone");

    HozonSakiCheck();

    EXPECT_EQ(glHozonSakiPath, "");
    EXPECT_EQ(MessageTexts(), (Texts{"保存先を指定してください。"}));
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(DestinationTest, ChooseThenDelete) {
    const std::string a = MakeFolder("A"), b = MakeFolder("B");
    HozonSakiListAdd(a);
    HozonSakiListAdd(b);
    // Neither a nor b, so the choice below has to change it.
    glHozonSakiPath = desktop;

    // Index 1 is b, since the sorted list puts A before B.
    ChooseEntry(1);
    EXPECT_EQ(glHozonSakiPath, b);
    Click(MainWnd, IDC_DEST_DELETE);
    EXPECT_EQ(Entries(), (Texts{a}));
    EXPECT_EQ(glHozonSakiPath, b) << "the deleted entry stays the destination";

    // The deletion left no selection, so this click finds nothing to delete.
    Click(MainWnd, IDC_DEST_DELETE);
    EXPECT_EQ(Entries(), (Texts{a})) << "nothing selected, nothing deleted";
    SendMessage(MainWnd, WM_COMMAND, MakeWord(IDC_DEST_LIST, LBN_SELCHANGE), 0);
    EXPECT_EQ(glHozonSakiPath, b) << "a change to no selection keeps the destination";

    ChooseEntry(0);
    EXPECT_EQ(glHozonSakiPath, a);
}

// The list is written in its sorted order, one CR LF after each entry, while the selection file
// holds the bare text with no line break.
TEST_F(DestinationTest, SaveAtExit) {
    struct Case {
        const char* what;
        Texts entries;
        int32_t selected;
        std::string listFile;
        std::string selectionFile;
    };
    const Case cases[] = {
        {"nothing selected", {"/mnt/movies", "/home/a/Desktop"}, -1, "/home/a/Desktop\r\n/mnt/movies\r\n", ""},
        {"selected", {"/mnt/movies", "/home/a/Desktop"}, 1, "/home/a/Desktop\r\n/mnt/movies\r\n", "/mnt/movies"},
        {"empty list", {}, -1, "", ""},
        {"multi-byte", {"/動画/ソフト"}, 0, "/動画/ソフト\r\n", "/動画/ソフト"},
    };
    for (const Case& c : cases) {
        ListBoxReset(HozonSakiList());
        for (const std::string& e : c.entries) HozonSakiListAdd(e);
        // The index counts in sorted order, not in the order of the case: index 1 is
        // "/mnt/movies", because "/home/a/Desktop" moves to the front. -1 clears the selection.
        ListBoxSetCurSel(HozonSakiList(), c.selected);
        // Old text in the file shows that saving with nothing selected empties it and does not
        // skip the write.
        WriteFile(kHozonSakiSelFile, "old selection");
        DestinationsSaveAtExit();
        EXPECT_EQ(ReadFile(kHozonSakiListFile), c.listFile) << c.what;
        EXPECT_EQ(ReadFile(kHozonSakiSelFile), c.selectionFile) << c.what;
    }
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

// Neither file can be created, whether the settings folder is absent or a plain file has its name.
// The save of the selection is still tried after the save of the list has failed, so there are two
// messages.
TEST_F(DestinationTest, SaveAtExitWithoutSettingsFolder) {
    const char* settingsStates[] = {"missing", "a file"};
    for (const char* state : settingsStates) {
        SCOPED_TRACE(state);
        ClearShownMessageBoxes();
        // Also works on the second pass, when nothing is there: remove_all does not treat a
        // missing path as an error.
        std::filesystem::remove_all(kSettingsFolder);
        if (std::string(state) == "a file") WriteFile(kSettingsFolder, "not a folder");
        HozonSakiListAdd("/mnt/movies");
        ListBoxSetCurSel(HozonSakiList(), 0);

        DestinationsSaveAtExit();

        // One message for the list, one for the selection.
        EXPECT_EQ(MessageTexts(), (Texts(2, "FileWriteMy2 INVALID_HANDLE_VALUE")));
        EXPECT_FALSE(Exists(kHozonSakiListFile));
    }
}

TEST_F(DestinationTest, ChoiceSurvivesARestart) {
    const std::string a = MakeFolder("A"), b = MakeFolder("録画/ソフト");
    DestinationsStartupLoad(); // first run: the desktop
    HozonSakiListAdd(a);
    HozonSakiListAdd(b);
    const Texts before = Entries();
    // The place of b depends on sorting, so it is looked up by text. The loop ends because b was
    // added just above.
    int32_t index = 0;
    while (ListBoxText(HozonSakiList(), index) != b) ++index;
    ChooseEntry(index);
    DestinationsSaveAtExit();

    // Clearing the list and the global stands for a restart: what comes back can come just from
    // the two files.
    ListBoxReset(HozonSakiList());
    glHozonSakiPath = desktop;
    DestinationsStartupLoad();

    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Selected(), b);
    EXPECT_EQ(glHozonSakiPath, b);
}

// Linux allows any bytes but '/' and NUL in a folder name.
TEST_F(DestinationTest, AFolderNameThatIsNotUtf8SurvivesARestart) {
    // 0xFF cannot occur in UTF-8, so the name has to travel as plain bytes through the list box,
    // both files and the probe.
    const std::string odd = MakeFolder("caf\xe9 \xff");
    DestinationsStartupLoad();
    HozonSakiListAdd(odd);
    int32_t index = 0;
    while (ListBoxText(HozonSakiList(), index) != odd) ++index;
    ChooseEntry(index);
    DestinationsSaveAtExit();
    EXPECT_EQ(ReadFile(kHozonSakiSelFile), odd);

    ListBoxReset(HozonSakiList());
    glHozonSakiPath = desktop;
    DestinationsStartupLoad();
    EXPECT_EQ(glHozonSakiPath, odd);
    EXPECT_EQ(Selected(), odd);
    EXPECT_TRUE(HozonSakiTest(glHozonSakiPath));
    // The desktop from the first load and the odd folder; the second load finds a usable choice
    // and adds no second desktop.
    EXPECT_EQ(Entries().size(), 2u);
}

// An empty selection file makes the next start use the desktop and add it to the list, yet leave
// it unselected.
TEST_F(DestinationTest, NothingSelectedAtExitRestartsOnTheDesktop) {
    const std::string a = MakeFolder("A");
    HozonSakiListAdd(a);
    DestinationsSaveAtExit();
    EXPECT_EQ(ReadFile(kHozonSakiSelFile), "");

    ListBoxReset(HozonSakiList());
    DestinationsStartupLoad();
    EXPECT_EQ(glHozonSakiPath, desktop);
    EXPECT_EQ(Entries(), (Texts{a, desktop}));
    EXPECT_EQ(Selected(), "<none>") << "no entry shows as the choice while the desktop is used";
}

} // namespace
