/*
 * Checks the message queue, timers, drops, message boxes, menus and the options given at start.
 * Tests post messages to a window whose procedure notes message and wparam, run one of the pump
 * calls, and compare the notes with the expected order. Two WM_COMMAND values steer the procedure
 * itself: 99 posts a further message and 7 posts a quit. The last test starts the platform with
 * its own options instead of using the fixture.
 */
#include "headless_fixture.h"

#include <cstdlib>

namespace {

std::vector<std::pair<uint32_t, uintptr_t>> gSeen;

intptr_t Proc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    // Creation and showing are left out, so the tests see only what they caused themselves.
    if (m != WM_CREATE && m != WM_SHOWWINDOW) gSeen.push_back({m, wp});
    // Posted while another message is being handled, so 100 joins the end of the queue.
    if (m == WM_COMMAND && wp == 99) PostMessage(w, WM_COMMAND, 100, 0);
    if (m == WM_COMMAND && wp == 7) PostQuitMessage(3);
    return DefWindowProc(w, m, wp, lp);
}

class Messages : public Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        gSeen.clear();
        TopLevelDesc desc;
        desc.width = 400;
        desc.height = 300;
        desc.proc = Proc;
        main = CreateTopLevelWindow(desc);
    }
    WindowId main = 0;
};

TEST_F(Messages, PostedMessagesArriveInOrderBeforePaints) {
    // Invalidated before anything is posted, yet the paint comes last. Command 100 comes after 2
    // because 2 was already queued when 99 was handled.
    InvalidateWindow(main);
    PostMessage(main, WM_COMMAND, 1, 0);
    PostMessage(main, WM_COMMAND, 99, 0);
    InvalidateWindow(main);
    PostMessage(main, WM_COMMAND, 2, 0);
    EXPECT_TRUE(PumpMessages());
    std::vector<std::pair<uint32_t, uintptr_t>> want = {
        {WM_COMMAND, 1}, {WM_COMMAND, 99}, {WM_COMMAND, 2}, {WM_COMMAND, 100}, {WM_PAINT, 0}};
    EXPECT_EQ(gSeen, want) << "two invalidations merge into one paint";
}

TEST_F(Messages, QuitStopsThePumpAndKeepsTheRest) {
    PostMessage(main, WM_COMMAND, 7, 0);
    PostMessage(main, WM_COMMAND, 8, 0);
    EXPECT_FALSE(PumpMessages());
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(QuitExitCode(), 3);
    // Only command 7 was handled; command 8 was still queued when the pump stopped. The quit stays
    // posted, so the loop below returns its code too.
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(RunMessageLoop(), 3);
}

TEST_F(Messages, MessagesToADestroyedWindowAreDropped) {
    PostMessage(main, WM_COMMAND, 1, 0);
    DestroyWindow(main);
    // Cleared after the destroy, since destroying sends messages of its own; what remains to check
    // is that command 1 never arrives.
    gSeen.clear();
    PumpMessages();
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(Messages, TimersFireWithTheirIdentifiers) {
    SetTimer(main, 0, 10);
    SetTimer(main, 5, 100);
    // Fires the timers without waiting for their periods, so the 100 ms one comes as well. Zero is
    // a valid timer identifier.
    FireTimers(main);
    EXPECT_EQ(gSeen, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_TIMER, 0}, {WM_TIMER, 5}}));
    KillTimer(main, 0);
    gSeen.clear();
    FireTimers(main);
    EXPECT_EQ(gSeen, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_TIMER, 5}}));
}

TEST_F(Messages, RunLoopRunsTimersUntilQuit) {
    static int ticks = 0;
    // The static lets a lambda without captures count, but it keeps its value when the test is
    // repeated in one process.
    ticks = 0;
    TopLevelDesc desc;
    desc.proc = [](WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (m == WM_TIMER && ++ticks == 3) PostQuitMessage(4);
        return DefWindowProc(w, m, wp, lp);
    };
    WindowId ticking = CreateTopLevelWindow(desc);
    SetTimer(ticking, 0, 10);
    EXPECT_EQ(RunMessageLoop(), 4);
    EXPECT_EQ(ticks, 3);
}

// Short runs one after another still see a timer that is longer than each
// of them; a timer overdue by many periods fires once, not once per period.
TEST_F(Messages, TimedRunsKeepTheTimersPhase) {
    SetTimer(main, 0, 10);
    // Each run lasts 2 ms and the period is 10 ms, so a run that restarted the period would never
    // see the timer. The limit of 5000 ms ends the wait if it does not fire.
    const uint32_t start = TickCount();
    while (gSeen.empty() && TickCount() - start < 5000) EXPECT_TRUE(RunMessagesFor(2));
    ASSERT_FALSE(gSeen.empty());
    gSeen.clear();
    // About six periods go by with no loop running; the run of zero length that follows must
    // deliver one WM_TIMER, not six.
    SleepMs(60);
    EXPECT_TRUE(RunMessagesFor(0));
    EXPECT_EQ(gSeen, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_TIMER, 0}}));
}

TEST_F(Messages, TimedRunEndsEarlyOnQuit) {
    PostMessage(main, WM_COMMAND, 7, 0);
    // The quit must cut the run short and return false, long before the ten seconds are up.
    EXPECT_FALSE(RunMessagesFor(10000));
    EXPECT_EQ(gSeen.size(), 1u);
}

TEST_F(Messages, RunLoopWithNothingToWaitForReturns) {
    // The window exists, but with no quit, timer or message waiting the loop returns -1 instead of
    // blocking.
    EXPECT_EQ(RunMessageLoop(), -1);
    EXPECT_FALSE(QuitPosted());
}

TEST_F(Messages, DropCarriesPathsAndPointUntilFinished) {
    DropId drop = MakeDrop(main, {"/tmp/a.avi", "/tmp/動画 b.avi"}, {120, 40});
    PostMessage(main, WM_DROPFILES, drop, 0);
    PumpMessages();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0], (std::pair<uint32_t, uintptr_t>{WM_DROPFILES, drop}));
    // This procedure does not finish the drop, so its contents can still be read after the message
    // was handled. DragFinish then empties it.
    EXPECT_EQ(DragQueryFiles(drop), (std::vector<std::string>{"/tmp/a.avi", "/tmp/動画 b.avi"}));
    EXPECT_EQ(DragQueryPoint(drop).x, 120);
    EXPECT_EQ(DragQueryPoint(drop).y, 40);
    DragFinish(drop);
    EXPECT_TRUE(DragQueryFiles(drop).empty());
}

TEST_F(Messages, MessageBoxesAreRecordedAndAnsweredByDefault) {
    // With no answer function set, boxes with an OK button give IDOK and yes-or-no boxes give
    // IDYES.
    EXPECT_EQ(MessageBox(main, "保存しました", "ZelkamEdit", MB_OK | MB_TOPMOST), IDOK);
    EXPECT_EQ(MessageBox(0, "上書きしますか", "Zelkam", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBox(0, "続けますか", "Zelkam", MB_OKCANCEL), IDOK);
    const auto& boxes = ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].owner, main);
    EXPECT_EQ(boxes[0].text, "保存しました");
    EXPECT_EQ(boxes[0].caption, "ZelkamEdit");
    EXPECT_EQ(boxes[0].flags, MB_OK | MB_TOPMOST);
    ClearShownMessageBoxes();
    EXPECT_TRUE(ShownMessageBoxes().empty());
}

TEST_F(Messages, BoxesArePrintedAsOneLineOnlyWhenAsked) {
    // Removed first, in case the environment of the test run already sets it.
    unsetenv("ZK_PRINT_BOXES");
    testing::internal::CaptureStderr();
    MessageBox(0, "quiet", "ZelkamEdit", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setenv("ZK_PRINT_BOXES", "1", 1);
    testing::internal::CaptureStderr();
    MessageBox(0, "メモリが不足しています。\r\n再度実行してください。", "<(_ _)>", MB_OK);
    std::string printed = testing::internal::GetCapturedStderr();
    unsetenv("ZK_PRINT_BOXES");
    // Caption first, then the text, with the line break written as a backslash and an n so that
    // each box stays on one line.
    EXPECT_EQ(printed, "<(_ _)> | メモリが不足しています。\\n再度実行してください。\n");
}

TEST_F(Messages, MessageBoxAnswerComesFromTheTest) {
    SetMessageBoxAnswer([](const MessageBoxRecord& box) { return box.caption == "ask" ? IDNO : IDCANCEL; });
    EXPECT_EQ(MessageBox(0, "x", "ask", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(0, "x", "other", MB_OKCANCEL), IDCANCEL);
}

TEST_F(Messages, MenuIsAnsweredByTheTestOrClosedWithoutChoice) {
    std::vector<MenuItem> items = {{"選択区間（ピンク色）の 削除(&D)", 102}, {"", 0, false, false, true},
                                   {"次の区間に選択を移動(&N)", 106}};
    // Without an answer function the menu closes with 0, which none of the real choices uses.
    EXPECT_EQ(TrackPopupMenu(main, items, {10, 10}), 0);
    size_t count = 0;
    SetMenuAnswer([&](const std::vector<MenuItem>& shown) {
        count = shown.size();
        return shown.back().command;
    });
    EXPECT_EQ(TrackPopupMenu(main, items, {10, 10}), 106);
    // The item with the empty text and command 0 is handed to the answer function as well.
    EXPECT_EQ(count, 3u);
}

TEST_F(Messages, CursorPositionIsSetByTheTest) {
    SetCursorScreenPos({300, 200});
    EXPECT_EQ(GetCursorPos().x, 300);
    EXPECT_EQ(GetCursorPos().y, 200);
}

TEST(HeadlessScreen, ScreenDesktopAndDevicesComeFromTheOptions) {
    PlatformOptions options;
    options.backend = Backend::Headless;
    options.screenWidth = 3840;
    options.workArea = {0, 0, 1920, 1040};
    options.audioOutputs = 2;
    options.audioInputs = 0;
    options.desktopFolder = "/tmp";
    // A plain TEST has no fixture, so it starts and shuts down the platform itself, once for each
    // set of options.
    PlatformInit(options);
    EXPECT_EQ(PlatformBackend(), Backend::Headless);
    EXPECT_EQ(VirtualScreenWidth(), 3840);
    EXPECT_EQ(WorkArea().bottom, 1040);
    EXPECT_EQ(AudioOutputDeviceCount(), 2);
    EXPECT_EQ(AudioInputDeviceCount(), 0);
    std::string name;
    EXPECT_TRUE(AudioOutputDeviceName(1, name));
    EXPECT_EQ(name, "Headless output 1");
    // Devices count from zero, so with two outputs 1 is the last. A failed query also empties the
    // name left by the call before.
    EXPECT_FALSE(AudioOutputDeviceName(2, name));
    EXPECT_EQ(name, "");
    std::string desktop;
    EXPECT_TRUE(DesktopFolder(desktop));
    EXPECT_EQ(desktop, "/tmp");
    PlatformShutdown();

    options.desktopFolder = "/no/such/folder";
    PlatformInit(options);
    // The configured folder does not exist, so the call reports false instead of handing out the
    // path.
    EXPECT_FALSE(DesktopFolder(desktop));
    PlatformShutdown();
}

} // namespace
