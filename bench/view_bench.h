// Shared set-up of the view benchmarks: a started program (on the headless
// backend unless asked) in a temporary folder, inputs made once by the ffmpeg CLI.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

namespace viewbench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Inputs are kept between runs: making them takes longer than the runs.
inline std::string Input(const std::string& name, const std::string& ffmpegArgs) {
    std::filesystem::create_directories("/tmp/zk-bench-view-inputs");
    std::string out = "/tmp/zk-bench-view-inputs/" + name;
    if (std::filesystem::exists(out)) return out;
    std::string part = out + ".part.avi";
    std::string command = "ffmpeg -nostdin -y -v error " + ffmpegArgs + " '" + part + "'";
    if (std::system(command.c_str()) != 0) return "";
    std::filesystem::rename(part, out);
    return out;
}

// Starts the program in a fresh working folder, in the wide layout.
inline std::string Start(Backend backend = Backend::Headless) {
    char tmpl[] = "/tmp/zk-bench-view-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return "";
    // The real backend finds the desktop under HOME, as for a user.
    if (backend == Backend::Real) {
        std::filesystem::create_directories(std::string(tmpl) + "/Desktop");
        setenv("HOME", tmpl, 1);
    }
    PlatformOptions o;
    o.backend = backend;
    o.lockFolder = tmpl;
    PlatformInit(o);
    if (!AppStartup()) return "";
    if (glNarrowMode) SwitchWndMode();
    PumpMessages();
    return tmpl;
}

inline void Stop(const std::string& work) {
    PostMessage(MainWnd, WM_CLOSE, 0, 0);
    PumpMessages();
    PlatformShutdown();
    std::filesystem::remove_all(work);
}

inline void DropAndWait(const std::string& path) {
    PostMessage(MainWnd, WM_DROPFILES, MakeDrop(MainWnd, {path}, Point{700, 200}), 0);
    PumpMessages();
}

} // namespace viewbench
