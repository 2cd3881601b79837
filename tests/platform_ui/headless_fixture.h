// A fresh headless platform for every test.
#pragma once

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformOptions options;
        options.backend = Backend::Headless;
        PlatformInit(options);
    }
    void TearDown() override {
        SetMessageBoxAnswer(nullptr);
        SetMenuAnswer(nullptr);
        PlatformShutdown();
    }
};

// A window procedure whose paint fills the whole canvas, holding it as a
// paint must where another thread draws too.
inline intptr_t GuardedFillProc(WindowId w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m == WM_PAINT) {
        WindowCanvasGuard guard(w);
        Surface& s = guard.Canvas();
        FillRect(s, {0, 0, s.width, s.height}, Rgb(0, 222, 222));
    }
    return DefWindowProc(w, m, wp, lp);
}

// A surface over its own pixel vector.
struct OwnedSurface {
    std::vector<uint32_t> pixels;
    Surface s;
    OwnedSurface(int32_t w, int32_t h, Color fill = 0) : pixels(static_cast<size_t>(w) * h, fill) {
        s.width = w;
        s.height = h;
        s.pixels = pixels.data();
    }
};
