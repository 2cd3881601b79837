// Runs the whole program on the headless backend inside a fresh working folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "support/workdir.h"

// The machine that a test pretends to run on. screenWidth comes first, so AppSetup{3840} changes
// the width alone and leaves the other defaults.
struct AppSetup {
    int32_t screenWidth = 1920;
    int32_t audioInputs = 1;
    int32_t audioOutputs = 1;
    bool desktop = true;
};

class AppRun : public ::testing::Test {
protected:
    std::string dir;

    void MakeDir() {
        dir = MakeWorkDir("zk-app");
        ASSERT_FALSE(dir.empty());
    }

    // Starts the program; false when start-up ended it.
    bool Start(const AppSetup& s = {}) {
        // A test that needs files in place before start-up calls MakeDir itself; Start then keeps
        // that folder instead of making another.
        if (dir.empty()) MakeDir();
        std::filesystem::create_directories(dir + "/Desktop");
        PlatformOptions o;
        o.backend = Backend::Headless;
        o.screenWidth = s.screenWidth;
        o.workArea = Rect{0, 0, s.screenWidth, 1040};
        o.audioInputs = s.audioInputs;
        o.audioOutputs = s.audioOutputs;
        o.desktopFolder = s.desktop ? dir + "/Desktop" : std::string();
        o.lockFolder = dir;
        PlatformInit(o);
        // The display's own state outlives a run inside one test process.
        PosMarkerRgn = 0;
        for (uint32_t& shown : LastShownIndex) shown = 0;
        bool started = AppStartup();
        if (started) PumpMessages();
        return started;
    }

    void Close() {
        // The close is only posted here, so nothing has been written or deleted until the pump
        // below has run.
        PostMessage(MainWnd, WM_CLOSE, 0, 0);
        PumpMessages();
    }

    void TearDown() override {
        // Tests that loop over cases call TearDown themselves, and the framework calls it once
        // more at the end. Setting MainWnd to 0 keeps that second pass from closing a window that
        // is gone.
        if (MainWnd && !QuitPosted()) Close();
        MainWnd = 0;
        PlatformShutdown();
        RemoveWorkDir(dir);
    }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        // An ofstream makes the file but not its folders.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened gives an empty string; use Exists to tell it from an empty
        // file.
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static WindowId Ctl(int32_t id) { return GetDlgItem(MainWnd, id); }
};
