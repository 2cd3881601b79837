// Time from start to the first painted main window, and peak memory, on
// either backend, optionally with a destination list of many lines:
//   bench_startup headless|real [list-lines]
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {
// Folders in the order the program writes them (sorted), with every tenth
// one out of place as a hand edit leaves it.
void WriteDestinationList(size_t lines) {
    std::vector<std::string> entries;
    for (size_t i = 0; i < lines; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/home/user/Videos/Recordings %07zu", i);
        entries.push_back(name);
    }
    std::mt19937 random(7);
    for (size_t i = 0; i + 10 <= lines; i += 10) std::swap(entries[i], entries[random() % lines]);
    std::filesystem::create_directory("個人設定");
    std::ofstream out("個人設定/保存先指定.txt", std::ios::binary);
    for (const std::string& e : entries) out << e << "\r\n";
}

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
    size_t lines = argc > 2 ? std::stoul(argv[2]) : 0;
    if (lines) WriteDestinationList(lines);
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
    std::printf("backend=%s list_lines=%zu first_paint_ms=%.1f painted=%s peak_rss_mib=%.1f\n", which.c_str(), lines, ms,
                painted ? "yes" : "no", ru.ru_maxrss / 1024.0);
    std::filesystem::remove_all(tmpl);
    return 0;
}
