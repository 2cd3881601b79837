// How far the wave output's position lags behind real time on the SDL driver
// that SDL_AUDIODRIVER picks: two seconds of 44.1 kHz 16-bit stereo, the
// position read every 2 ms, lag = (time since the write) x rate - position.
//   bench_wave_lag        (tools/bench.sh runs it on the dummy driver)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/system.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
}

int main() {
    PlatformOptions o;
    o.backend = Backend::Headless;
    o.sdlSound = true;
    PlatformInit(o);
    WaveFormat f{1, 2, 44100, 44100 * 4, 4, 16, 0};
    std::vector<uint8_t> sound(size_t(f.avgBytesPerSec) * 2);
    WaveHeader header{sound.data(), uint32_t(sound.size()), 0, 1};
    WaveOutHandle h = 0;
    if (waveOutOpen(&h, 0, f, 0) || waveOutPrepareHeader(h, &header, kWaveHeaderSize)) {
        std::fprintf(stderr, "bench_wave_lag: no SDL output device\n");
        return 1;
    }
    auto start = Clock::now();
    waveOutWrite(h, &header, kWaveHeaderSize);
    std::vector<double> lags;
    double firstMove = -1, biggestStep = 0;
    uint32_t last = 0;
    while (last < header.bufferLength && Ms(Clock::now() - start) < 5000) {
        uint32_t pos = 0;
        waveOutGetPosition(h, &pos);
        double since = Ms(Clock::now() - start);
        if (pos > 0 && firstMove < 0) firstMove = since;
        if (pos > 0 && pos < header.bufferLength) lags.push_back(since - pos * 1000.0 / f.avgBytesPerSec);
        biggestStep = std::max(biggestStep, (pos - last) * 1000.0 / f.avgBytesPerSec);
        last = pos;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double end = Ms(Clock::now() - start);
    waveOutReset(h);
    waveOutClose(h);
    PlatformShutdown();
    if (lags.empty()) {
        std::printf("wave lag: the position never moved\n");
        return 1;
    }
    std::sort(lags.begin(), lags.end());
    std::printf("wave lag (%s): first move %.1f ms, lag min %.1f median %.1f max %.1f ms, "
                "biggest step %.1f ms, 2000 ms of sound reached its end after %.1f ms\n",
                std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "default", firstMove, lags.front(),
                lags[lags.size() / 2], lags.back(), biggestStep, end);
    return 0;
}
