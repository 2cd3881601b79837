// The program on the headless backend with one file dropped, for playing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { Begin(false); }
    void TearDown() override;
    // Starts the program in a fresh working folder; `sdlSound` plays through
    // SDL's driver instead of the clock sink.
    void Begin(bool sdlSound);

    // Drops the file on the main window; the element slot, or -1 when it did not load.
    int32_t Load(const std::string& input);
    // A user's click on control `id` of the main window.
    static bool Click(int32_t id);
    static std::string Text(int32_t id);
    // Runs the message loop until playback ends by itself; false when it
    // still runs after `capMs`.
    static bool RunUntilStopped(uint32_t capMs);

    std::string work;
    std::string previousDir;
};

// An AVI of 64x48 MJPEG frames made with ffmpeg once per test program:
// `seconds` of video at `fps` ("30", "30000/1001") and, unless soundSeconds
// is 0, noise of that length as 16-bit PCM (no two stretches alike, so a
// stretch of it says where in the sound it lies).
std::string ClipInput(const std::string& fps, double seconds, double soundSeconds, int32_t sampleRate = 44100,
                      int32_t channels = 2);
