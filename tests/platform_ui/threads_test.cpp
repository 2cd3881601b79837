// The fast preview thread draws on the window canvas and makes regions while
// the window thread paints and resizes.
#include "headless_fixture.h"

#include <atomic>
#include <thread>

namespace {

using Threads = Headless;

TEST_F(Threads, PreviewThreadDrawsWhileTheWindowThreadPaintsAndResizes) {
    TopLevelDesc desc;
    desc.width = 400;
    desc.height = 300;
    desc.proc = GuardedFillProc;
    WindowId main = CreateTopLevelWindow(desc);
    std::atomic<bool> stop = false;
    std::thread preview([&] {
        Point p[] = {{50, 10}, {60, 20}, {60, 40}, {40, 40}, {40, 20}};
        while (!stop) {
            // Regions are made and deleted outside the guard, so this also runs region bookkeeping
            // against the window thread's work.
            RegionId marker = CreatePolygonRegion(p, 5);
            {
                // The canvas reference is used only while the guard lives, because MoveWindow on
                // the other thread changes the canvas size.
                WindowCanvasGuard guard(main);
                Surface& s = guard.Canvas();
                FillRegion(s, marker, Rgb(244, 244, 244));
                FillRect(s, {0, 0, 20, 20}, Rgb(255, 0, 0));
            }
            DeleteRegion(marker);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Widths cycle through 300 to 360 and heights through 200 to 240, so each pass changes the
        // size under the drawing thread.
        MoveWindow(main, 0, 0, 300 + (i % 7) * 10, 200 + (i % 5) * 10, true);
        PumpMessages();
    }
    // The join comes before the canvas is read without a guard; a std::thread still joinable when
    // destroyed would also end the process.
    stop = true;
    preview.join();
    Surface& s = WindowCanvas(main);
    EXPECT_EQ(s.width, GetClientRect(main).right);
    EXPECT_EQ(s.height, GetClientRect(main).bottom);
}

} // namespace

namespace {

// A second thread of the program talks to the window thread by posting; the
// headless loop and pump wait for it instead of ending early.
WindowId gPostTarget = 0;
std::atomic<int> gCommandsSeen{0};

intptr_t CountingProc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m == WM_COMMAND) ++gCommandsSeen;
    // Command 7 ends the loop with result 5; PostThree sends only 1 to 3 and so never quits.
    if (m == WM_COMMAND && wp == 7) PostQuitMessage(5);
    return DefWindowProc(w, m, wp, lp);
}

void PostThree() {
    for (uintptr_t i = 1; i <= 3; ++i) PostMessage(gPostTarget, WM_COMMAND, i, 0);
}

void PostQuitCommand() { PostMessage(gPostTarget, WM_COMMAND, 7, 0); }

class ProgramThreads : public Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        gCommandsSeen = 0;
        TopLevelDesc desc;
        desc.proc = CountingProc;
        // The target is a plain global: it is set here, before a test starts its thread, and not
        // changed while that thread runs.
        gPostTarget = CreateTopLevelWindow(desc);
    }
};

TEST_F(ProgramThreads, TheLoopWaitsForWhatARunningThreadPosts) {
    ProgramThread* t = CreateThread(PostQuitCommand);
    ASSERT_NE(t, nullptr);
    // The queue may still be empty when the loop starts, so a result of 5 shows that it waited for
    // the thread's post. JoinThread then sets the caller's pointer to null.
    EXPECT_EQ(RunMessageLoop(), 5);
    JoinThread(t);
    EXPECT_EQ(t, nullptr);
}

TEST_F(ProgramThreads, PumpingWhileThreadsRunHandlesEverythingTheyPosted) {
    ProgramThread* t = CreateThread(PostThree);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(PumpMessagesWhileThreadsRun());
    // Counted before JoinThread, so the pump itself must have waited for all three posts.
    EXPECT_EQ(gCommandsSeen, 3);
    JoinThread(t);
}

} // namespace
