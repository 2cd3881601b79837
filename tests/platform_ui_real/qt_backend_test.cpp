// The Qt backend under QT_QPA_PLATFORM=offscreen: real widgets, no screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

std::vector<std::pair<uint32_t, uintptr_t>> gSeen;
intptr_t gLastLparam = 0;

// Records commands and timers with their wParam in gSeen and paints a red 50 x 40 corner on
// WM_PAINT. Tests read gSeen to learn both what was sent and that nothing else of these two kinds
// was.
intptr_t Proc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m == WM_PAINT) FillRect(WindowCanvas(w), {0, 0, 50, 40}, Rgb(255, 0, 0));
    if (m == WM_COMMAND) {
        gSeen.push_back({m, wp});
        gLastLparam = lp;
    }
    if (m == WM_TIMER) {
        gSeen.push_back({m, wp});
        // A timer repeats until killed; stopping it on its first message keeps a second WM_TIMER
        // out of gSeen.
        KillTimer(w, static_cast<uint32_t>(wp));
        PostQuitMessage(5);
    }
    return DefWindowProc(w, m, wp, lp);
}

// Gives each test a freshly started real backend with one visible main window and a font.
// PlatformInit has to come before the window and font calls, and the shutdown after each test lets
// the next one start anew.
class Real : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformOptions options;
        options.backend = Backend::Real;
        PlatformInit(options);
        // The list is global and would otherwise carry messages over from the test before.
        gSeen.clear();
        TopLevelDesc desc;
        desc.className = "NORMAL0";
        desc.title = "ZelkamEdit（動画専用です。）";
        desc.x = 40;
        desc.y = 100;
        desc.width = 700;
        desc.height = 300;
        desc.visible = true;
        desc.background = Rgb(0, 222, 222);
        desc.acceptsDrops = true;
        desc.proc = Proc;
        main = CreateTopLevelWindow(desc);
        font = CreateUiFont(-12, 400, "ＭＳ Ｐゴシック");
    }
    void TearDown() override { PlatformShutdown(); }

    // Takes a rectangle with exclusive right and bottom edges and turns it into position and size:
    // {433, 35, 556, 55} becomes 123 x 20 at (433,35). Every control made here is a visible child
    // of main and uses the fixture's font, which SetUp has already created.
    WindowId Control(ControlClass cls, int32_t id, const char* text, Rect r, uint32_t style) {
        WindowId c = CreateControl(main, cls, id, text, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                   style | CTL_VISIBLE);
        SetControlFont(c, font);
        return c;
    }

    WindowId main = 0;
    FontId font = 0;
};

TEST_F(Real, ControlsSitAtTheirClientPositionsWithTheirTexts) {
    // Some rectangles lie partly or wholly outside the 700 x 300 window, such as the checkbox at y
    // = 383. Position and visibility are still expected to be reported as asked, not cut to the
    // window.
    struct Case {
        ControlClass cls;
        int32_t id;
        const char* text;
        Rect rect;
        uint32_t style;
    } cases[] = {
        {ControlClass::Button, 1009, "ウィンドウを細く", {433, 35, 556, 55}, 0},
        {ControlClass::Static, 1010, "現在の動画ファイル", {561, 9, 665, 22}, 0},
        {ControlClass::Edit, 1011, "/tmp/a.avi", {667, 8, 1145, 25}, CTL_SUNKEN},
        {ControlClass::Edit, 1013, "new", {708, 31, 1138, 50}, CTL_SUNKEN | CTL_MULTILINE | CTL_AUTOHSCROLL},
        {ControlClass::Button, 1040, "ドラッグ中は画面表示しない", {160, 383, 429, 398}, CTL_CHECKBOX},
        {ControlClass::ListBox, 1060, "", {602, 57, 944, 123}, CTL_SORTED | CTL_NOTIFY | CTL_VSCROLL | CTL_SUNKEN},
    };
    for (const Case& c : cases) {
        // The controls are not removed between passes, so the later ones are created beside the
        // earlier ones.
        WindowId w = Control(c.cls, c.id, c.text, c.rect, c.style);
        NativeWidgetState state;
        ASSERT_TRUE(QueryNativeWidget(w, state)) << c.id;
        EXPECT_EQ(state.rect.left, c.rect.left) << c.id;
        EXPECT_EQ(state.rect.top, c.rect.top) << c.id;
        EXPECT_EQ(state.rect.right, c.rect.right) << c.id;
        EXPECT_EQ(state.rect.bottom, c.rect.bottom) << c.id;
        EXPECT_EQ(state.text, c.text) << c.id;
        EXPECT_TRUE(state.visible) << c.id;
    }
    NativeWidgetState top;
    ASSERT_TRUE(QueryNativeWidget(main, top));
    EXPECT_EQ(top.text, "ZelkamEdit（動画専用です。）");
}

TEST_F(Real, ProgramChangesReachTheWidgets) {
    WindowId edit = Control(ControlClass::Edit, 1007, "", {1121, 390, 1216, 410}, CTL_SUNKEN);
    WindowId multi = Control(ControlClass::Edit, 1013, "", {708, 31, 1138, 50}, CTL_MULTILINE);
    WindowId list = Control(ControlClass::ListBox, 1060, "", {602, 57, 944, 123}, CTL_SORTED | CTL_NOTIFY);
    SetWindowText(edit, "00h01m02s03");
    SetWindowText(multi, "a\r\nb");
    EnableWindow(edit, false);
    MoveWindow(edit, 1110, 35, 50, 15, true);
    // After the three additions the sorted list is A, a, b and index 2 selects b. Deleting index 0
    // leaves a, b, and the selection follows its entry to index 1.
    ListBoxAdd(list, "b");
    ListBoxAdd(list, "A");
    ListBoxAdd(list, "a");
    ListBoxSetCurSel(list, 2);
    ListBoxDelete(list, 0);

    NativeWidgetState e, m, l;
    QueryNativeWidget(edit, e);
    QueryNativeWidget(multi, m);
    QueryNativeWidget(list, l);
    EXPECT_EQ(e.text, "00h01m02s03");
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.rect.left, 1110);
    EXPECT_EQ(e.rect.bottom, 50);
    // The line break comes back as the CR LF pair that was set, not as a single line feed.
    EXPECT_EQ(m.text, "a\r\nb");
    EXPECT_EQ(l.entries, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(l.curSel, 1);
    // The selection is asked for twice, once from the native widget and once through the program's
    // own call, to show that the two agree.
    EXPECT_EQ(ListBoxCurSel(list), 1);
    EXPECT_TRUE(gSeen.empty()) << "programmatic changes send no notification";
    ShowWindow(edit, false);
    QueryNativeWidget(edit, e);
    EXPECT_FALSE(e.visible);
}

TEST_F(Real, AListFilledAtOnceReachesTheWidget) {
    WindowId list = Control(ControlClass::ListBox, 1060, "", {602, 57, 944, 123}, CTL_SORTED | CTL_NOTIFY);
    ListBoxAdd(list, "m");
    ListBoxSetCurSel(list, 0);
    // The order ignores case: a plain byte comparison would put B before a. The entry m was
    // selected at index 0; a and B now sort before it, so its selection must move to index 2.
    ListBoxAddAll(list, {"z", "B", "a"});
    NativeWidgetState l;
    QueryNativeWidget(list, l);
    EXPECT_EQ(l.entries, (std::vector<std::string>{"a", "B", "m", "z"}));
    EXPECT_EQ(l.curSel, 2);
    EXPECT_TRUE(gSeen.empty()) << "programmatic changes send no notification";
}

TEST_F(Real, PressingAButtonSendsItsCommand) {
    WindowId cut = Control(ControlClass::Button, 1000, "区切る", {10, 10, 70, 40}, 0);
    WindowId box = Control(ControlClass::Button, 1040, "ドラッグ中", {10, 50, 170, 65}, CTL_CHECKBOX);
    ASSERT_TRUE(ClickControl(cut));
    // No message pump runs between the click and this check, so the command has to arrive before
    // ClickControl returns.
    ASSERT_EQ(gSeen.size(), 1u);
    // The wParam joins the control id with the notification code, and the lParam holds the id of
    // the control window itself.
    EXPECT_EQ(gSeen[0], (std::pair<uint32_t, uintptr_t>{WM_COMMAND, MakeWord(1000, BN_CLICKED)}));
    EXPECT_EQ(gLastLparam, static_cast<intptr_t>(cut));
    ClickControl(box);
    // A click toggles the checkbox without any help from the window procedure. The check mark is
    // compared in the program's state and in the widget.
    EXPECT_TRUE(ButtonGetCheck(box));
    NativeWidgetState state;
    QueryNativeWidget(box, state);
    EXPECT_TRUE(state.checked);
    EnableWindow(cut, false);
    // The command of the first click is still in the list and would hide whether the disabled
    // button sent one.
    gSeen.clear();
    EXPECT_FALSE(ClickControl(cut));
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(Real, UserSelectionInANotifyingListSendsSelChange) {
    WindowId list = Control(ControlClass::ListBox, 1060, "", {602, 57, 944, 123}, CTL_NOTIFY);
    ListBoxAdd(list, "/a");
    ListBoxAdd(list, "/b");
    ListBoxSetCurSel(list, 0);
    // Entry 0 is already selected, so choosing it again is no change and sends nothing. Choosing
    // entry 1 sends exactly one notification. ListBoxSetCurSel above stays silent too, as it is
    // the program's change and not the user's.
    UserSelectListEntry(list, 0);
    EXPECT_TRUE(gSeen.empty());
    UserSelectListEntry(list, 1);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].second, MakeWord(1060, LBN_SELCHANGE));
    EXPECT_EQ(ListBoxCurSel(list), 1);
}

TEST_F(Real, PaintShowsTheCanvas) {
    InvalidateWindow(main);
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    // These are assertions because the reads below index the pixels as y * w + x and need a filled
    // buffer of the expected size.
    ASSERT_TRUE(GrabWindowClient(main, pixels, w, h));
    ASSERT_EQ(w, GetClientRect(main).right);
    ASSERT_EQ(h, GetClientRect(main).bottom);
    // Pixel (10,10) lies in the 50 x 40 corner that Proc fills; (300,100) lies outside it and
    // keeps the window's background colour.
    EXPECT_EQ(pixels[10 * w + 10], Rgb(255, 0, 0)) << "drawn by WM_PAINT";
    EXPECT_EQ(pixels[100 * w + 300], Rgb(0, 222, 222)) << "the background elsewhere";
}

TEST_F(Real, CanvasDrawnOutsidePaintShowsAfterUnlock) {
    // Handles the messages pending from the window's creation first, so that the later result
    // comes from the drawing below.
    PumpMessages();
    // The guard is a temporary that lives until the end of the full statement, so the canvas stays
    // locked during FillRect and is released right after it. The blue square lies clear of the
    // corner that Proc paints red, so a later WM_PAINT does not cover it.
    FillRect(WindowCanvasGuard(main).Canvas(), {200, 100, 220, 120}, Rgb(0, 0, 255));
    PumpMessages();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GrabWindowClient(main, pixels, w, h));
    EXPECT_EQ(pixels[110 * w + 210], Rgb(0, 0, 255));
}

// Before the frame is known the fixed model applies; once the platform reports
// it (offscreen: 2 pixels) the outer rectangle the program asked for still holds.
TEST_F(Real, OuterRectangleHoldsBeforeAndAfterTheFrameIsKnown) {
    TopLevelDesc desc;
    desc.width = 1223;
    desc.height = 95;
    desc.x = 40;
    desc.y = 555;
    desc.proc = Proc;
    WindowId bar = CreateTopLevelWindow(desc);
    // Of the outer height of 95 the fixed model gives 39 to frame and caption, which leaves 56 for
    // the client area.
    EXPECT_EQ(GetClientRect(bar).bottom, 56);
    // The first pass checks the window while it is hidden, the second after it was shown and the
    // platform had a chance to report its frame.
    for (bool shown : {false, true}) {
        if (shown) {
            ShowWindow(bar, true);
            PumpMessages();
        }
        Rect r = GetWindowRect(bar);
        EXPECT_EQ(r.left, 40) << shown;
        EXPECT_EQ(r.top, 555) << shown;
        // 40 + 1223 = 1263 and 555 + 95 = 650: the requested size is that of the outer rectangle,
        // not of the client area.
        EXPECT_EQ(r.right, 1263) << shown;
        EXPECT_EQ(r.bottom, 650) << shown;
        Point origin = ClientToScreen(bar, {0, 0});
        // The frame is measured through the client origin, so the checks hold for whatever frame
        // size applies in this pass. The left and right borders are taken as equal.
        int32_t top = origin.y - r.top;
        int32_t side = origin.x - r.left;
        EXPECT_EQ(GetClientRect(bar).right, 1223 - 2 * side) << shown;
        EXPECT_EQ(WindowCanvas(bar).height, GetClientRect(bar).bottom) << shown;
        // Only an upper limit, because a bottom border may take more of the height than the top
        // offset accounts for.
        EXPECT_LE(GetClientRect(bar).bottom, 95 - top) << shown;
    }
    MoveWindow(bar, 100, 200, 800, 300, true);
    Rect moved = GetWindowRect(bar);
    EXPECT_EQ(moved.left, 100);
    // 200 + 300 = 500; a move also takes outer sizes.
    EXPECT_EQ(moved.bottom, 500);
}

// Qt hides a widget when its window flags change until it is shown again, so visibility is checked
// after both changes of the topmost state.
TEST_F(Real, TopmostKeepsTheWindowShown) {
    PumpMessages();
    SetWindowZOrder(main, ZOrder::Topmost);
    NativeWidgetState state;
    QueryNativeWidget(main, state);
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(IsWindowTopmost(main));
    SetWindowZOrder(main, ZOrder::NoTopmost);
    QueryNativeWidget(main, state);
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(IsWindowTopmost(main));
}

TEST_F(Real, PostedMessagesAndTimersRunInTheEventLoop) {
    PostMessage(main, WM_COMMAND, 1, 0);
    PostMessage(main, WM_COMMAND, 2, 0);
    // The timer's message ends the loop. Comparing the whole list shows that both posts came
    // first, in posting order, and that the timer ran once with its id as wParam.
    SetTimer(main, 4, 10);
    EXPECT_EQ(RunMessageLoop(), 5);
    std::vector<std::pair<uint32_t, uintptr_t>> want = {{WM_COMMAND, 1}, {WM_COMMAND, 2}, {WM_TIMER, 4}};
    EXPECT_EQ(gSeen, want);
}

TEST_F(Real, ScreenAndAudioAnswersComeFromTheSystem) {
    EXPECT_EQ(PlatformBackend(), Backend::Real);
    EXPECT_GT(VirtualScreenWidth(), 0);
    Rect work = WorkArea();
    EXPECT_GT(work.bottom, work.top);
    // SDL's dummy driver lists one default device of each kind.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL chooses its driver when its audio starts, so the variable has to be in place before this
    // first device call.
    EXPECT_EQ(AudioInputDeviceCount(), 1);
    EXPECT_EQ(AudioOutputDeviceCount(), 1);
    std::string name;
    EXPECT_TRUE(AudioOutputDeviceName(0, name));
    EXPECT_FALSE(name.empty());
}

} // namespace
