// The real backend's wave output is SDL's: the dummy driver's device opens
// and the position runs to the end of the buffer.
#include "platform/system.h"
#include "support/wave_playing.h"

TEST(RealWave, PlaysOnSdlsDevice) {
    PlatformOptions options;
    options.backend = Backend::Real;
    PlatformInit(options);
    ASSERT_GE(AudioOutputDeviceCount(), 1);
    const WaveFormat f = Pcm(22050, 16, 1);
    Playing p;
    StartPlaying(p, 0, f, f.avgBytesPerSec / 10);
    EXPECT_EQ(WatchPosition(p.handle, p.header.bufferLength, f.blockAlign), p.header.bufferLength);
    StopPlaying(p);
    PlatformShutdown();
}
