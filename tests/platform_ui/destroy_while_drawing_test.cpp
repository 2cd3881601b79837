// Windows destroyed while another thread draws on their canvas: the destroy
// neither waits for the drawing thread nor frees the canvas under it.  Meant
// for the ThreadSanitizer and AddressSanitizer builds too.
#include "headless_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr Color kPainted = Rgb(12, 34, 56);
constexpr int32_t kControl = 1;

WindowId MakeWindow(int32_t round) {
    TopLevelDesc desc;
    desc.width = 200 + round % 5 * 10;
    desc.height = 150 + round % 3 * 10;
    desc.visible = true;
    desc.proc = GuardedFillProc; // the other thread draws there too
    WindowId w = CreateTopLevelWindow(desc);
    CreateControl(w, ControlClass::Static, kControl, "", 0, 0, 20, 20, CTL_VISIBLE);
    return w;
}

// Fills the whole canvas; true when the last pixel reads back as filled.
bool FillWhole(Surface& s) {
    FillRect(s, {0, 0, s.width, s.height}, kPainted);
    return s.pixels[static_cast<size_t>(s.width) * static_cast<size_t>(s.height) - 1] == kPainted;
}

using WindowThreads = Headless;

TEST_F(WindowThreads, ADestroyDuringADrawNeitherWaitsForItNorFreesTheCanvas) {
    WindowId w = MakeWindow(0);
    WindowId control = GetDlgItem(w, kControl);
    std::atomic<int> step{0};
    bool destroyedWhileHeld = false;
    bool filled = false;
    std::thread painter([&] {
        WindowCanvasGuard guard(control); // a control draws on its window's canvas
        step = 1;
        // A destroy that waited for the canvas would never come: give up after a while.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (step != 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        destroyedWhileHeld = step == 2;
        Surface& s = guard.Canvas();
        filled = s.pixels && FillWhole(s);
    });
    while (step != 1) std::this_thread::yield();
    DestroyWindow(w);
    step = 2;
    painter.join();
    EXPECT_TRUE(destroyedWhileHeld);
    EXPECT_EQ(GetWindowClassName(w), "");
    EXPECT_TRUE(filled) << "the held canvas stays whole after the destroy";
    WindowCanvasGuard after(w);
    EXPECT_EQ(after.Canvas().pixels, nullptr);
    EXPECT_EQ(after.Canvas().width, 0);
}

// Each window is destroyed as soon as the drawing thread holds its canvas,
// mostly in the middle of a fill; every other one is reached through its
// control, and each is resized first.
TEST_F(WindowThreads, WindowsComeAndGoWhileAThreadDrawsOnThem) {
    constexpr int32_t kRounds = 400;
    std::atomic<WindowId> current{0};
    std::atomic<WindowId> held{0};
    std::atomic<bool> stop{false};
    std::atomic<int32_t> fills{0};
    std::atomic<int32_t> lost{0};
    std::thread painter([&] {
        while (!stop) {
            const WindowId target = current;
            WindowCanvasGuard guard(target);
            Surface& s = guard.Canvas();
            if (!s.pixels) continue;
            held = target;
            ++fills;
            if (!FillWhole(s)) ++lost;
        }
    });
    for (int32_t round = 0; round < kRounds; ++round) {
        WindowId w = MakeWindow(round);
        MoveWindow(w, 0, 0, 300 + round % 7 * 10, 200 + round % 4 * 10, true);
        PumpMessages();
        const WindowId target = round % 2 ? GetDlgItem(w, kControl) : w;
        current = target;
        while (held != target) std::this_thread::yield();
        DestroyWindow(w);
    }
    stop = true;
    painter.join();
    EXPECT_GE(fills, kRounds);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(TopLevelWindows().empty());
}

} // namespace
