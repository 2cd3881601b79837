// The editor started on the real Qt backend (offscreen platform) in a fresh
// working folder, and closed again after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "support/workdir.h"

class RealApp : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = MakeWorkDir("zk-real");
        ASSERT_FALSE(dir.empty());
        // The real backend finds the desktop under HOME, as for a user.
        std::filesystem::create_directories(dir + "/Desktop");
        setenv("HOME", dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        PlatformOptions o;
        o.backend = Backend::Real;
        o.lockFolder = dir;
        PlatformInit(o);
    }
    void TearDown() override {
        if (MainWnd && !QuitPosted()) {
            PostMessage(MainWnd, WM_CLOSE, 0, 0);
            PumpMessages();
        }
        PlatformShutdown();
        RemoveWorkDir(dir);
    }
};
