// Clock, sleeping and the developer trace.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system.h"

uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void DebugTrace(std::string_view text) {
    static const bool on = std::getenv("ZELKAMEDIT_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}
