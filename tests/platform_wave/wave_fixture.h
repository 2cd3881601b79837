// The wave calls on a fresh headless platform.
#pragma once

#include "platform/system.h"
#include "support/wave_playing.h"

class WavePlatform : public ::testing::Test {
protected:
    void Init(bool sdlSound, int32_t outputs = 2) {
        PlatformOptions o;
        o.backend = Backend::Headless;
        o.audioOutputs = outputs;
        o.sdlSound = sdlSound;
        PlatformInit(o);
    }
    void TearDown() override {
        // Clears the failure of each call up to Close, so none set by one test reaches the next; a
        // WaveCall value added after Close would be missed.
        for (int call = 0; call <= static_cast<int>(WaveCall::Close); ++call)
            SetWaveOutFailure(static_cast<WaveCall>(call), 0);
        PlatformShutdown();
    }
};
