// The WAV writer: a 44-byte PCM header followed by the samples.
#include <cstring>

#include "app/app.h"
#include "export/bytes.h"
#include "export/export.h"
#include "platform/system.h"

bool WaveFileCreate(OutFile& f, const std::string& path, uint32_t count, uint16_t channels, uint32_t samplesPerSec,
                    uint16_t bitsPerSample) {
    if (samplesPerSec == 0) samplesPerSec = uint32_t(glWaveSamplesPerSec);
    uint8_t h[44];
    uint16_t block = uint16_t(uint32_t(channels) * bitsPerSample / 8);
    memcpy(h, "RIFF", 4);
    Put32(h + 4, count + 36 + (count & 1));
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, channels);
    Put32(h + 24, samplesPerSec);
    Put32(h + 28, samplesPerSec * block);
    Put16(h + 32, block);
    Put16(h + 34, bitsPerSample);
    memcpy(h + 36, "data", 4);
    Put32(h + 40, count);
    return OutFileCreate(f, path) && OutFileWrite(f, h, sizeof h);
}

bool WaveFileFinish(OutFile& f, uint32_t count, bool ok) {
    // RIFF pads an odd chunk with one byte; the size fields keep the count.
    if (ok && (count & 1)) ok = OutFileWrite(f, "", 1);
    if (ok) return OutFileCommit(f);
    OutFileAbandon(f);
    return false;
}

bool WaveFileWrite(const uint8_t* buffer, uint32_t count, const std::string& path, uint16_t channels,
                   uint32_t samplesPerSec, uint16_t bitsPerSample) {
    OutFile f;
    bool ok = WaveFileCreate(f, path, count, channels, samplesPerSec, bitsPerSample) &&
              (count == 0 || OutFileWrite(f, buffer, count));
    return WaveFileFinish(f, count, ok);
}
