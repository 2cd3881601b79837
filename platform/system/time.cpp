// Clock and sleeping.
#include <chrono>
#include <thread>

#include "platform/system.h"

uint32_t TickCount() {
    using namespace std::chrono;
    // The cast wraps after about 49.7 days; unsigned subtraction of two ticks still gives shorter
    // intervals correctly.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
