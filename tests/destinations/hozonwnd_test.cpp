// The destination window: its controls, OK, the desktop button, drops and
// closing; and PathFolderPart.
#include <algorithm>

#include "app/shell.h"
#include "dest_fixture.h"
#include "destinations/destinations.h"
#include "platform/headless.h"
#include "platform/window.h"

namespace {

using Texts = std::vector<std::string>;

class HozonWndTest : public DestTest {
protected:
    std::string EditText() const { return GetWindowText(GetDlgItem(HozonWnd, IDC_HOZON_PATH)); }
};

// The result runs up to and including the last slash, and it is empty unless the path starts with
// one, so "~" is not expanded. Bytes that are not UTF-8 pass through. The case with length 7 holds
// a NUL after "/a/b"; the text ends there for this function, so the slash behind it does not count
// and "/a/" comes back.
TEST(PathFolderPart, Cases) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/a/b/c.avi", "/a/b/"},
        {"/c.avi", "/"},
        {"/", "/"},
        {"/a/b/", "/a/b/"},
        {"/動画/ソフト/a.avi", "/動画/ソフト/"},
        {"/home/u/ビデオ/録画 1.avi", "/home/u/ビデオ/"},
        {"/表/ソ", "/表/"},
        {"/😀/x.avi", "/😀/"},
        {"/a/\xff\xfe/x", "/a/\xff\xfe/"},
        {std::string("/a/b\0/c", 7), "/a/"},
        {"relative/x.avi", ""},
        {"動画/a.avi", ""},
        {"~/x.avi", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PathFolderPart(c.path), c.expected) << c.path;
}

// The table follows the order in which ChildWindows returns the controls, so adding or moving a
// control in the window means changing the same place here. Each Rect holds corners, written as
// position plus size: 14 + 692 is the right edge of the edit.
TEST_F(HozonWndTest, ControlsAndHiddenAtStart) {
    struct Expected {
        int32_t id;
        ControlClass cls;
        const char* caption;
        Rect rect;
    };
    const Expected expected[] = {
        {IDC_HOZON_PATH, ControlClass::Edit, "", {14, 27, 14 + 692, 27 + 20}},
        {IDC_HOZON_DESKTOP, ControlClass::Button, "デスクトップにする", {370, 54, 370 + 106, 54 + 20}},
        {IDC_HOZON_OK, ControlClass::Button, "OK", {544, 54, 544 + 88, 54 + 21}},
        {IDC_HOZON_HINT, ControlClass::Static, "保存先フォルダの中のファイルをドロップしてください",
         {15, 9, 15 + 501, 9 + 19}},
    };
    std::vector<WindowId> children = ChildWindows(HozonWnd);
    // Fatal on a mismatch, since the loop indexes the table by the number of children found.
    ASSERT_EQ(children.size(), std::size(expected));
    for (size_t i = 0; i < children.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(GetDlgCtrlID(children[i]), e.id);
        EXPECT_EQ(GetControlClass(children[i]), e.cls);
        EXPECT_EQ(GetWindowText(children[i]), e.caption);
        Rect r = GetWindowRect(children[i]);
        EXPECT_EQ(r.left, e.rect.left);
        EXPECT_EQ(r.top, e.rect.top);
        EXPECT_EQ(r.right, e.rect.right);
        EXPECT_EQ(r.bottom, e.rect.bottom);
        // The controls carry the visible style although their window is still hidden, so showing
        // the window is enough to show them.
        EXPECT_TRUE(GetControlStyle(children[i]) & CTL_VISIBLE);
    }
    EXPECT_EQ(GetWindowClassName(HozonWnd), "NORMAL3");
    EXPECT_EQ(GetWindowText(HozonWnd), "HozonFolderPath");
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
}

// Showing copies glHozonSakiPath into the edit. Typed text stays in the edit until OK takes it,
// and closing drops it: the hidden window's edit already holds the old destination again.
TEST_F(HozonWndTest, ShowingFillsTheEditFromTheDestination) {
    glHozonSakiPath = "/mnt/動画";
    ShowHozonWindow();
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    EXPECT_EQ(EditText(), "/mnt/動画");

    TypeFolder("/typed but not taken");
    SendMessage(HozonWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
    EXPECT_EQ(glHozonSakiPath, "/mnt/動画");
    EXPECT_EQ(EditText(), "/mnt/動画");
}

// OK probes the typed folder and, if it is usable, makes it the destination, adds it to the list,
// selects it and hides the window. The probe's TEST.txt must be gone by then.
TEST_F(HozonWndTest, OkWithAGoodFolder) {
    const std::string folder = MakeFolder("動画/ソフト");
    ShowHozonWindow();
    TypeFolder(folder);
    Click(HozonWnd, IDC_HOZON_OK);
    EXPECT_EQ(glHozonSakiPath, folder);
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
    EXPECT_EQ(Entries(), (Texts{folder}));
    EXPECT_EQ(Selected(), folder);
    EXPECT_TRUE(ShownMessageBoxes().empty());
    EXPECT_FALSE(Exists(folder + "/TEST.txt"));
}

// OK does not look for an existing entry, so confirming one folder twice lists it twice, sorted
// ahead of B.
TEST_F(HozonWndTest, OkTwiceAddsTwice) {
    const std::string folder = MakeFolder("A");
    HozonSakiListAdd(MakeFolder("B"));
    for (int i = 0; i < 2; ++i) {
        ShowHozonWindow();
        TypeFolder(folder);
        Click(HozonWnd, IDC_HOZON_OK);
    }
    EXPECT_EQ(Entries(), (Texts{folder, folder, Abs("B")}));
    EXPECT_EQ(Selected(), folder);
    EXPECT_EQ(glHozonSakiPath, folder);
}

// The probe behind OK must leave a TEST.txt of the user's alone, just as when HozonSakiTest is
// called directly.
TEST_F(HozonWndTest, OkKeepsAnExistingTestFile) {
    const std::string folder = MakeFolder("A");
    WriteFile(folder + "/TEST.txt", "mine");
    ShowHozonWindow();
    TypeFolder(folder);
    Click(HozonWnd, IDC_HOZON_OK);
    EXPECT_EQ(glHozonSakiPath, folder);
    EXPECT_EQ(ReadFile(folder + "/TEST.txt"), "mine");
}

// A refused folder changes neither the destination nor the typed text, and the window stays open.
// The previous destination is added to the list and selected; when it was empty, nothing is added.
// "Desktop" is refused for being relative, although the fixture made a folder of that name.
TEST_F(HozonWndTest, OkWithABadFolder) {
    struct Case {
        const char* what;
        std::string previous;
        std::string typed;
        Texts entries;
    };
    const Case cases[] = {
        {"missing folder", desktop, Abs("gone"), {desktop}},
        {"relative folder", desktop, "Desktop", {desktop}},
        {"empty text", desktop, "", {desktop}},
        {"no previous destination", "", Abs("gone"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entries and messages pile up from case to case, and the checks below count both.
        ListBoxReset(HozonSakiList());
        ClearShownMessageBoxes();
        glHozonSakiPath = c.previous;
        ShowHozonWindow();
        TypeFolder(c.typed);
        Click(HozonWnd, IDC_HOZON_OK);

        ASSERT_EQ(ShownMessageBoxes().size(), 1u);
        const MessageBoxRecord& box = ShownMessageBoxes()[0];
        EXPECT_EQ(box.text, "そのフォルダには保存できません。実在する保存先を指定してください。");
        EXPECT_EQ(box.caption, "Zelkam");
        EXPECT_EQ(box.owner, MainWnd);
        EXPECT_TRUE(box.flags & MB_TOPMOST);
        EXPECT_TRUE(IsWindowVisible(HozonWnd));
        EXPECT_EQ(EditText(), c.typed) << "the user can correct the text";
        EXPECT_EQ(glHozonSakiPath, c.previous);
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_EQ(Selected(), c.entries.empty() ? "<none>" : c.entries[0]);
    }
}

// The button takes effect without OK: destination, edit and list change at once, while the window
// stays open and the selection stays on A.
TEST_F(HozonWndTest, DesktopButton) {
    HozonSakiListAdd(MakeFolder("A"));
    ListBoxSetCurSel(HozonSakiList(), 0);
    ShowHozonWindow();
    Click(HozonWnd, IDC_HOZON_DESKTOP);
    EXPECT_EQ(glHozonSakiPath, desktop);
    EXPECT_EQ(EditText(), desktop);
    EXPECT_EQ(Entries(), (Texts{Abs("A"), desktop}));
    EXPECT_EQ(Selected(), Abs("A")) << "the new entry is not selected";
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

// With no desktop to use, the button clears the previous destination and does not keep it, then
// explains by message how to find the path.
TEST_F(HozonWndTest, DesktopButtonWithoutDesktop) {
    RestartWithoutDesktop(true);
    glHozonSakiPath = Abs("A");

    // The window is still hidden at this point, so the visibility check below shows that the
    // handler opens it.
    Click(HozonWnd, IDC_HOZON_DESKTOP);

    EXPECT_EQ(glHozonSakiPath, "");
    EXPECT_EQ(EditText(), "");
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    const MessageBoxRecord& box = ShownMessageBoxes()[0];
    EXPECT_EQ(box.text,
              "デスクトップのにあるファイルやフォルダを右クリックして、プロパティの「場所」に書いてある文字列をコピペしてく"
              "ださい。");
    EXPECT_EQ(box.caption, "Zelkam");
    EXPECT_EQ(box.owner, MainWnd);
    EXPECT_TRUE(box.flags & MB_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(HozonWnd));
    EXPECT_TRUE(Entries().empty());
}

// The folder of the first dropped path becomes the destination, without its trailing slash unless
// it is "/" itself. A dropped folder counts like a file, so "/home/u/folder" gives "/home/u". A
// relative path clears the destination. These folders need not exist, so a drop takes a path that
// the probe would refuse.
TEST_F(HozonWndTest, DropNamesTheFolder) {
    struct Case {
        std::vector<std::string> files;
        std::string expected;
    };
    const Case cases[] = {
        {{"/home/u/動画/ソフト/a.avi"}, "/home/u/動画/ソフト"},
        {{"/x.avi"}, "/"},
        {{"/home/u/folder"}, "/home/u"},
        {{"/home/u/first.avi", "/mnt/second.avi"}, "/home/u"},
        {{"relative.avi"}, ""},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so a drop that did nothing would be noticed.
        glHozonSakiPath = "/before";
        ShowHozonWindow();
        Drop(c.files);
        EXPECT_EQ(glHozonSakiPath, c.expected) << c.files[0];
        EXPECT_EQ(EditText(), c.expected) << c.files[0];
        EXPECT_TRUE(IsWindowVisible(HozonWnd));
    }
    EXPECT_TRUE(Entries().empty()) << "a drop adds no entry";
}

// Unlike typed text, a dropped folder is the destination at once, so closing without OK keeps it.
// Just the list entry is lost, because OK is what adds it.
TEST_F(HozonWndTest, CloseAfterDropKeepsTheFolderWithoutAddingIt) {
    const std::string folder = MakeFolder("録画");
    ShowHozonWindow();
    Drop({folder + "/clip.avi"});
    SendMessage(HozonWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
    const std::vector<WindowId> windows = TopLevelWindows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), HozonWnd), windows.end()) << "closing only hides";
    EXPECT_EQ(glHozonSakiPath, folder);
    EXPECT_TRUE(Entries().empty());
}

// The drop fills the edit and OK then treats that text like typed text, which adds the entry the
// drop alone leaves out.
TEST_F(HozonWndTest, DropThenOkAddsAndSelects) {
    const std::string folder = MakeFolder("録画/ソフト");
    HozonSakiListAdd(MakeFolder("A"));
    ShowHozonWindow();
    Drop({folder + "/clip.avi"});
    Click(HozonWnd, IDC_HOZON_OK);
    EXPECT_EQ(glHozonSakiPath, folder);
    EXPECT_EQ(Entries(), (Texts{Abs("A"), folder}));
    EXPECT_EQ(Selected(), folder);
    EXPECT_FALSE(IsWindowVisible(HozonWnd));
}

} // namespace
