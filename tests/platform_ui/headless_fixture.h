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
