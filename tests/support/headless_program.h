// The whole program on the headless backend, started and stopped by each
// test, and the inputs that a test program makes once with ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell.h"
#include "destinations/destinations.h"
#include "display/display.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

// Inputs outlive the tests' working folders: made once per test program,
// removed when it ends.
inline const std::string& InputFolder() {
    struct Holder {
        std::string path;
        Holder() {
            char tmpl[] = "/tmp/zk-inputs-XXXXXX";
            path = mkdtemp(tmpl) ? tmpl : "";
        }
        ~Holder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Holder folder;
    return folder.path;
}

// `ffmpeg -y -v error <args> OUT` into the input folder, once per name; "" when ffmpeg failed.
inline std::string MakeFfmpegInput(const std::string& name, const std::string& args) {
    std::string out = InputFolder() + "/" + name;
    if (std::filesystem::exists(out)) return out;
    std::string command = "ffmpeg -nostdin -y -v error " + args + " '" + out + "'";
    return std::system(command.c_str()) == 0 ? out : "";
}

// Starts the program in the current folder; false when start-up ended it.
// `desktop` "" means the desktop cannot be determined; `sdlSound` plays
// through SDL's driver instead of the clock sink.
inline bool StartHeadlessProgram(const std::string& lockFolder, const std::string& desktop = "",
                                 bool sdlSound = false) {
    PlatformOptions options;
    options.backend = Backend::Headless;
    options.lockFolder = lockFolder;
    options.desktopFolder = desktop;
    options.sdlSound = sdlSound;
    PlatformInit(options);
    // One process starts the program many times: forget what the last start
    // drew (its regions died with the platform).
    PosMarkerRgn = 0;
    std::fill(std::begin(LastShownIndex), std::end(LastShownIndex), 0u);
    if (!AppStartup()) return false;
    ClearShownMessageBoxes();
    return true;
}

// A right click on the main window that chooses menu command `command`.
inline void ChooseMenuCommand(int32_t command) {
    SetMenuAnswer([command](const std::vector<MenuItem>&) { return command; });
    SendMessage(MainWnd, WM_RBUTTONDOWN, 0, 0);
    PumpMessages();
}

inline void StopHeadlessProgram() {
    if (MainWnd) DestroyWindow(MainWnd);
    if (HozonWnd) DestroyWindow(HozonWnd);
    MainWnd = 0;
    HozonWnd = 0;
    PlatformShutdown();
}
