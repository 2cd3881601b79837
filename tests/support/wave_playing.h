// Playing a buffer through the wave output calls, and watching the position.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/audio.h"

inline WaveFormat Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// Bytes that are never silence for 8-bit (0x80) or wider (0x00) samples.
inline std::vector<uint8_t> Tone(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(1 + i * 37 % 120);
    return out;
}

// One open device with one prepared and written buffer.
struct Playing {
    WaveOutHandle handle = 0;
    std::vector<uint8_t> data;
    WaveHeader header;
};

inline void StartPlaying(Playing& p, uint32_t device, const WaveFormat& f, size_t bytes) {
    p.data = Tone(bytes);
    p.header.data = p.data.data();
    p.header.bufferLength = static_cast<uint32_t>(bytes);
    p.header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    p.header.loops = 1;
    ASSERT_EQ(waveOutOpen(&p.handle, device, f, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPrepareHeader(p.handle, &p.header, kWaveHeaderSize), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(p.handle, &p.header, kWaveHeaderSize), MMSYSERR_NOERROR);
}

inline void StopPlaying(Playing& p) {
    EXPECT_EQ(waveOutReset(p.handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(p.handle, &p.header, kWaveHeaderSize), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(p.handle), MMSYSERR_NOERROR);
}

inline uint32_t Position(WaveOutHandle h) {
    uint32_t bytes = 0;
    EXPECT_EQ(waveOutGetPosition(h, &bytes), MMSYSERR_NOERROR);
    return bytes;
}

// Reads the position every few milliseconds until it reaches `until`,
// checking each reading: never backwards, whole blocks, never past the
// `written` bytes, and the caller's own rule.  The deadline only keeps a
// broken sink from hanging the test.  Returns the last reading.
inline uint32_t WatchPosition(WaveOutHandle h, uint32_t written, uint32_t block,
                              const std::function<void(uint32_t)>& check = {}, uint32_t until = 0) {
    if (until == 0) until = written;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t last = 0;
    while (last < until && std::chrono::steady_clock::now() < deadline) {
        uint32_t now = Position(h);
        EXPECT_GE(now, last);
        EXPECT_EQ(now % block, 0u) << now;
        EXPECT_LE(now, written);
        if (check) check(now);
        if (::testing::Test::HasFailure()) return now;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return last;
}

