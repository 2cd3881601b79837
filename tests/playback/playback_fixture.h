// The program on the headless backend with one file dropped, for playing it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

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
// is 0, a sine tone of that length as 16-bit PCM.
std::string ClipInput(const std::string& fps, double seconds, double soundSeconds, int32_t sampleRate = 44100,
                      int32_t channels = 2);
