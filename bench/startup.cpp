// Time from start to the first painted main window, and peak memory, on
// either backend:  bench_startup headless|real
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {
bool Painted() {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!GrabWindowClient(MainWnd, px, w, h) || w < 30 || h < 20) return false;
    return (px[size_t(3) * size_t(w) + 20] & 0xFFFFFF) == Rgb(30, 0, 0);
}
}

int main(int argc, char** argv) {
    std::string which = argc > 1 ? argv[1] : "headless";
    char tmpl[] = "/tmp/zk-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
    auto t0 = std::chrono::steady_clock::now();
    PlatformOptions o;
    o.backend = which == "real" ? Backend::Real : Backend::Headless;
    o.lockFolder = tmpl;
    o.desktopFolder = tmpl;
    PlatformInit(o);
    if (!AppStartup()) return 1;
    int pumps = 0;
    while (!Painted() && pumps < 100000) {
        PumpMessages();
        ++pumps;
    }
    auto t1 = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    bool painted = Painted();
    PostMessage(MainWnd, WM_CLOSE, 0, 0);
    PumpMessages();
    PlatformShutdown();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("backend=%s first_paint_ms=%.1f painted=%s peak_rss_mib=%.1f\n", which.c_str(), ms,
                painted ? "yes" : "no", ru.ru_maxrss / 1024.0);
    std::filesystem::remove_all(tmpl);
    return 0;
}
