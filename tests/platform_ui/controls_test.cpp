/*
 * Checks windows and their controls through the public calls, with no real screen. Each test
 * starts with one top-level window whose procedure records each message it receives and then
 * passes it to DefWindowProc. Tests create controls on that window, act on them, and compare the
 * state read back, the recorded messages, or both. Many clear the record just before the action,
 * so that messages from the setup do not count.
 */
#include "headless_fixture.h"

namespace {

struct Sent {
    WindowId window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
// Shared by the whole file, since a window procedure is a plain function with no object to write
// to.
std::vector<Sent> gSent;

intptr_t RecordingProc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    // Recorded before the default handling, so a message sent from inside that handling comes
    // later in the list.
    gSent.push_back({w, m, wp, lp});
    return DefWindowProc(w, m, wp, lp);
}

class Controls : public Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        // Must come before the window is created, or the WM_CREATE that some tests expect would be
        // lost.
        gSent.clear();
        TopLevelDesc desc;
        desc.className = "NORMAL0";
        desc.title = "ZelkamEdit（動画専用です。）";
        desc.x = 40;
        desc.y = 100;
        desc.width = 1223;
        desc.height = 548;
        desc.proc = RecordingProc;
        main = CreateTopLevelWindow(desc);
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> out;
        for (const Sent& s : gSent) out.push_back(s.message);
        return out;
    }
    // Lists from here have the identifier 1060, which the selection test expects in its
    // notification. Tests that make two lists tell them apart by handle.
    WindowId List(uint32_t style) {
        return CreateControl(main, ControlClass::ListBox, 1060, "", 602, 57, 342, 66, CTL_VISIBLE | style);
    }
    WindowId main = 0;
};

TEST_F(Controls, TopLevelKeepsTitleAndOuterFrameAroundClient) {
    EXPECT_EQ(GetWindowText(main), "ZelkamEdit（動画専用です。）");
    EXPECT_EQ(GetWindowClassName(main), "NORMAL0");
    Rect outer = GetWindowRect(main);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.bottom, 648);
    Rect client = GetClientRect(main);
    // The frame takes 8 pixels left, right and below and 31 above: 16 off the width and 39 off the
    // height. That puts the client origin at 40 + 8 = 48 and 100 + 31 = 131 on the screen.
    EXPECT_EQ(client.right, 1223 - 16);
    EXPECT_EQ(client.bottom, 548 - 39);
    Point origin = ClientToScreen(main, {0, 0});
    EXPECT_EQ(origin.x, 48);
    EXPECT_EQ(origin.y, 131);
}

TEST_F(Controls, NarrowBarOf95HasA56HighClientAndCanvas) {
    // 95 - 39 leaves 56 rows and 1223 - 16 leaves 1207 columns, and the canvas must follow the
    // client size.
    MoveWindow(main, 40, 555, 1223, 95, true);
    EXPECT_EQ(GetClientRect(main).bottom, 56);
    EXPECT_EQ(WindowCanvas(main).height, 56);
    EXPECT_EQ(WindowCanvas(main).width, 1207);
}

TEST_F(Controls, CanvasKeepsTopLeftContentWhenResized) {
    Surface& before = WindowCanvas(main);
    before.pixels[0] = Rgb(1, 2, 3);
    MoveWindow(main, 0, 0, 300, 200, false);
    // Fetched again, because a resize may replace the pixels. The client is now 284 by 161, so
    // (100, 100) is still inside; nothing was drawn there, so it shows the background grey.
    Surface& after = WindowCanvas(main);
    EXPECT_EQ(PixelAt(after, 0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(PixelAt(after, 100, 100), Rgb(240, 240, 240));
}

TEST_F(Controls, CreateSendsCreateThenShowShowsAndPaints) {
    // Creation sends its message at once, before anything is pumped.
    EXPECT_EQ(Messages(), std::vector<uint32_t>{WM_CREATE});
    ShowWindow(main, true);
    EXPECT_TRUE(IsWindowVisible(main));
    PumpMessages();
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{WM_CREATE, WM_SHOWWINDOW, WM_PAINT}));
}

TEST_F(Controls, ControlRecordsFollowTheProgram) {
    WindowId edit = CreateControl(main, ControlClass::Edit, 1007, "", 1121, 390, 95, 20, CTL_VISIBLE | CTL_SUNKEN);
    // Created without CTL_VISIBLE. It still counts among the children, and showing the main window
    // is not what makes it visible.
    WindowId hidden = CreateControl(main, ControlClass::Static, 1005, "エレメント", 560, 150, 50, 12, 0);
    EXPECT_EQ(GetDlgItem(main, 1007), edit);
    EXPECT_EQ(GetDlgCtrlID(edit), 1007);
    EXPECT_EQ(GetParent(edit), main);
    EXPECT_EQ(GetWindowClassName(edit), "EDIT");
    EXPECT_EQ(ChildWindows(main), (std::vector<WindowId>{edit, hidden}));
    Rect r = GetWindowRect(edit);
    // A control's rectangle is in client coordinates of its parent: the main window's position of
    // 40, 100 is not added, and the bottom is 390 + 20.
    EXPECT_EQ(r.left, 1121);
    EXPECT_EQ(r.bottom, 410);

    SetWindowText(edit, "00h00m01s50");
    EXPECT_EQ(GetWindowText(edit), "00h00m01s50");
    EnableWindow(edit, false);
    EXPECT_FALSE(IsWindowEnabled(edit));
    MoveWindow(edit, 1110, 35, 50, 15, true);
    EXPECT_EQ(GetWindowRect(edit).right, 1160);
    // The full height of 15 is client area, even with the sunken style.
    EXPECT_EQ(GetClientRect(edit).bottom, 15);
    EXPECT_FALSE(IsWindowVisible(hidden));
    ShowWindow(main, true);
    // Visibility needs both the control's own flag and a visible parent.
    EXPECT_TRUE(IsWindowVisible(edit));
    ShowWindow(main, false);
    EXPECT_FALSE(IsWindowVisible(edit)) << "a control of a hidden window is not visible";
}

TEST_F(Controls, ClickSendsCommandToParentOnlyWhenEnabled) {
    ShowWindow(main, true);
    WindowId cut = CreateControl(main, ControlClass::Button, 1000, "区切る", 10, 10, 60, 30, CTL_VISIBLE);
    // Drops the messages from creating and showing, so the sizes below count clicks only.
    gSent.clear();
    ASSERT_TRUE(ClickControl(cut));
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].message, WM_COMMAND);
    // The identifier and the notification code share wparam, and lparam carries the control's
    // handle.
    EXPECT_EQ(gSent[0].wparam, MakeWord(1000, BN_CLICKED));
    EXPECT_EQ(gSent[0].lparam, static_cast<intptr_t>(cut));
    EnableWindow(cut, false);
    EXPECT_FALSE(ClickControl(cut));
    EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(Controls, CheckBoxTogglesBeforeItsCommand) {
    ShowWindow(main, true);
    WindowId box = CreateControl(main, ControlClass::Button, 1040, "ドラッグ中は画面表示しない", 160, 383, 269, 15,
                                 CTL_VISIBLE | CTL_CHECKBOX);
    gSent.clear();
    ClickControl(box);
    EXPECT_TRUE(ButtonGetCheck(box));
    ClickControl(box);
    EXPECT_FALSE(ButtonGetCheck(box));
    ButtonSetCheck(box, true);
    EXPECT_TRUE(ButtonGetCheck(box));
    // Two clicks made the two messages; ButtonSetCheck in between changed the state without adding
    // a third.
    EXPECT_EQ(gSent.size(), 2u) << "setting the check by program sends nothing";
}

TEST_F(Controls, SortedListInsertsWithoutRegardToCaseAndKeepsDuplicates) {
    WindowId list = List(CTL_SORTED);
    struct Step {
        const char* text;
        // The index is where each text lands. "B" goes after its equal "b" at 2, "a" goes after
        // "A" at 1, and "/home/x" comes first because a slash sorts before letters.
        int32_t index;
    } steps[] = {{"b", 0}, {"A", 0}, {"c", 2}, {"B", 2}, {"a", 1}, {"/home/x", 0}};
    for (const Step& s : steps) EXPECT_EQ(ListBoxAdd(list, s.text), s.index) << s.text;
    std::vector<std::string> order;
    for (int32_t i = 0; i < ListBoxCount(list); ++i) order.push_back(ListBoxText(list, i));
    EXPECT_EQ(order, (std::vector<std::string>{"/home/x", "A", "a", "b", "B", "c"}));
    // Six entries have the indexes 0 to 5; an index outside them gives an empty text.
    EXPECT_EQ(ListBoxText(list, 6), "");
    EXPECT_EQ(ListBoxText(list, -1), "");
}

// Adding many texts at once gives the entries, order and selection that
// adding them one by one gives.
TEST_F(Controls, AddAllEqualsAddingOneByOne) {
    struct Case {
        const char* name;
        uint32_t style;
        std::vector<std::string> before; // added one by one first
        int32_t sel;                     // selected before the bulk add
        std::vector<std::string> added;
    };
    // In the selection case "x" starts at 1. Adding "a" and "n" puts two entries before it, while
    // "z" and "y" go behind it, so a selection that follows its entry ends at 3.
    const Case cases[] = {
        {"in order", CTL_SORTED, {}, -1, {"/a", "/b", "/c"}},
        {"reversed", CTL_SORTED, {}, -1, {"c", "b", "a"}},
        {"case and duplicates", CTL_SORTED, {}, -1, {"b", "A", "c", "B", "a", "/home/x", "b", "A"}},
        {"equal texts go after the ones there", CTL_SORTED, {"B", "a", "b"}, 0, {"b", "A", "B", "0"}},
        {"selection follows its entry", CTL_SORTED, {"m", "x"}, 1, {"z", "a", "n", "y"}},
        {"non-ASCII", CTL_SORTED, {}, -1, {"/動画/ソフト", "/Ä", "/ä", "/a", "/動画"}},
        {"unsorted list appends", 0, {"b"}, 0, {"c", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two lists with the same style: the first, filled entry by entry, is the reference for
        // the second.
        WindowId one = List(c.style);
        WindowId all = List(c.style);
        for (const std::string& t : c.before) {
            ListBoxAdd(one, t);
            ListBoxAdd(all, t);
        }
        // Selected between the two fills, so the later inserts have to carry the selection along.
        // An index of -1 means no selection.
        ListBoxSetCurSel(one, c.sel);
        ListBoxSetCurSel(all, c.sel);
        for (const std::string& t : c.added) ListBoxAdd(one, t);
        ListBoxAddAll(all, c.added);
        ASSERT_EQ(ListBoxCount(all), ListBoxCount(one));
        for (int32_t i = 0; i < ListBoxCount(one); ++i) EXPECT_EQ(ListBoxText(all, i), ListBoxText(one, i)) << i;
        EXPECT_EQ(ListBoxCurSel(all), ListBoxCurSel(one));
        DestroyWindow(one);
        DestroyWindow(all);
    }
}

TEST_F(Controls, UnsortedListAppends) {
    WindowId list = List(0);
    EXPECT_EQ(ListBoxAdd(list, "b"), 0);
    EXPECT_EQ(ListBoxAdd(list, "a"), 1);
}

TEST_F(Controls, SelectStringSearchesAfterTheGivenEntryAndWraps) {
    WindowId list = List(0);
    for (const char* t : {"/data/Movies", "/data/movies", "/home/a", "/DATA/movies/old"}) ListBoxAdd(list, t);
    // The search starts after the given entry, ignores case and matches prefixes. After 3 it wraps
    // to 0; after 2, "/home" goes all the way round and finds entry 2 itself last; 10 is past the
    // end and starts from the top.
    struct Case {
        int32_t after;
        const char* prefix;
        int32_t found;
    } cases[] = {
        {-1, "/data/movies", 0}, {0, "/data/movies", 1}, {1, "/data/movies", 3},
        {3, "/data/movies", 0},  {2, "/home", 2},         {10, "/data", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListBoxSelectString(list, c.after, c.prefix), c.found) << c.after << " " << c.prefix;
        EXPECT_EQ(ListBoxCurSel(list), c.found);
    }
    EXPECT_EQ(ListBoxSelectString(list, 0, "/nowhere"), -1);
    // The 0 is left over from the last case above.
    EXPECT_EQ(ListBoxCurSel(list), 0) << "a failed search keeps the selection";
}

TEST_F(Controls, SelectionFollowsInsertAndDelete) {
    WindowId list = List(0);
    for (const char* t : {"a", "b", "c"}) ListBoxAdd(list, t);
    ListBoxSetCurSel(list, 1);
    // The entry before the selected one goes, so "b" stays selected and its index drops from 1 to
    // 0.
    ListBoxDelete(list, 0);
    EXPECT_EQ(ListBoxCurSel(list), 0);
    // Now the selected entry itself goes, and the selection does not pass to its neighbour.
    ListBoxDelete(list, 0);
    EXPECT_EQ(ListBoxCurSel(list), -1);
    // Only "c" is left, so 5 is out of range and nothing gets selected.
    ListBoxSetCurSel(list, 5);
    EXPECT_EQ(ListBoxCurSel(list), -1);
    ListBoxReset(list);
    EXPECT_EQ(ListBoxCount(list), 0);
}

TEST_F(Controls, UserSelectionNotifiesOnlyOnChange) {
    ShowWindow(main, true);
    WindowId list = List(CTL_NOTIFY | CTL_SORTED);
    ListBoxAdd(list, "a");
    ListBoxAdd(list, "b");
    // Selecting by program comes before the clear, so only what the user calls send is counted.
    ListBoxSetCurSel(list, 0);
    gSent.clear();
    UserSelectListEntry(list, 0);
    EXPECT_TRUE(gSent.empty()) << "the entry already selected sends nothing";
    UserSelectListEntry(list, 1);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].wparam, MakeWord(1060, LBN_SELCHANGE));
    EXPECT_EQ(ListBoxCurSel(list), 1);
}

TEST_F(Controls, CloseThroughDefaultProcedureDestroysWithChildren) {
    WindowId edit = CreateControl(main, ControlClass::Edit, 1007, "", 0, 0, 10, 10, CTL_VISIBLE);
    // A timer is still set when the window goes; with WM_DESTROY required as the last message,
    // none may fire afterwards.
    SetTimer(main, 0, 10);
    // The recording procedure does nothing special with WM_CLOSE; the default handling is what
    // destroys the window.
    PostMessage(main, WM_CLOSE, 0, 0);
    PumpMessages();
    EXPECT_EQ(Messages().back(), WM_DESTROY);
    EXPECT_EQ(GetDlgItem(main, 1007), 0u);
    // Calls on handles of destroyed windows answer with zero or an empty text.
    EXPECT_EQ(GetWindowText(edit), "");
    EXPECT_TRUE(TopLevelWindows().empty());
}

TEST_F(Controls, ZOrderCursorAndCapture) {
    SetWindowZOrder(main, ZOrder::Topmost);
    EXPECT_TRUE(IsWindowTopmost(main));
    // Raising a topmost window leaves it topmost; only NoTopmost takes that away.
    SetWindowZOrder(main, ZOrder::Top);
    EXPECT_TRUE(IsWindowTopmost(main));
    SetWindowZOrder(main, ZOrder::NoTopmost);
    EXPECT_FALSE(IsWindowTopmost(main));
    SetWaitCursor(main, true);
    EXPECT_TRUE(WaitCursorShown(main));
    SetWaitCursor(main, false);
    EXPECT_FALSE(WaitCursorShown(main));
    SetCapture(main);
    EXPECT_EQ(CaptureWindow(), main);
    ReleaseCapture();
    EXPECT_EQ(CaptureWindow(), 0u);
}

} // namespace
