// The WAV writer: a 44-byte PCM header followed by the samples, or RF64 with
// its 'ds64' sizes when the sound passes what 32-bit sizes hold.
#include <cstring>

#include "platform/bytes.h"
#include "export/export.h"
#include "platform/system.h"
#include "playback/playback.h"

namespace {

uint64_t gWaveDataLimit = kWaveDataMax;

void PutFormat(uint8_t* h, uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
    const uint16_t block = uint16_t(uint32_t(channels) * bitsPerSample / 8);
    memcpy(h, "fmt ", 4);
    Put32(h + 4, 16);
    Put16(h + 8, 1);
    Put16(h + 10, channels);
    Put32(h + 12, samplesPerSec);
    Put32(h + 16, samplesPerSec * block);
    Put16(h + 20, block);
    Put16(h + 22, bitsPerSample);
}

void Put64(uint8_t* p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

// RIFF/WAVE, fmt, data: 44 bytes.
size_t PlainHeader(uint8_t* h, uint64_t count, uint16_t channels, uint32_t rate, uint16_t bits) {
    memcpy(h, "RIFF", 4);
    Put32(h + 4, uint32_t(count + 36 + (count & 1)));
    memcpy(h + 8, "WAVE", 4);
    PutFormat(h + 12, channels, rate, bits);
    memcpy(h + 36, "data", 4);
    Put32(h + 40, uint32_t(count));
    return 44;
}

// RF64/WAVE, ds64 (RIFF size, data size, sample count, no table), fmt, data: 80 bytes.
size_t Rf64Header(uint8_t* h, uint64_t count, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint32_t block = uint32_t(channels) * bits / 8;
    memcpy(h, "RF64", 4);
    Put32(h + 4, 0xFFFFFFFFu);
    memcpy(h + 8, "WAVEds64", 8);
    Put32(h + 16, 28);
    Put64(h + 20, 72 + count + (count & 1));
    Put64(h + 28, count);
    Put64(h + 36, block ? count / block : 0);
    Put32(h + 44, 0);
    PutFormat(h + 48, channels, rate, bits);
    memcpy(h + 72, "data", 4);
    Put32(h + 76, 0xFFFFFFFFu);
    return 80;
}

} // namespace

void SetWaveDataLimit(uint64_t bytes) { gWaveDataLimit = bytes ? bytes : kWaveDataMax; }

bool WaveFileCreate(OutFile& f, const std::string& path, uint64_t count, uint16_t channels, uint32_t samplesPerSec,
                    uint16_t bitsPerSample) {
    if (samplesPerSec == 0) samplesPerSec = uint32_t(glWaveSamplesPerSec);
    uint8_t h[80];
    const size_t n = count > gWaveDataLimit ? Rf64Header(h, count, channels, samplesPerSec, bitsPerSample)
                                            : PlainHeader(h, count, channels, samplesPerSec, bitsPerSample);
    return OutFileCreate(f, path) && OutFileWrite(f, h, n);
}

bool WaveFileFinish(OutFile& f, uint64_t count, bool ok) {
    // RIFF pads an odd chunk with one byte; the size fields keep the count.
    if (ok && (count & 1)) ok = OutFileWrite(f, "", 1);
    if (ok) return OutFileCommit(f);
    OutFileAbandon(f);
    return false;
}

bool WaveFileWrite(const uint8_t* buffer, uint64_t count, const std::string& path, uint16_t channels,
                   uint32_t samplesPerSec, uint16_t bitsPerSample) {
    OutFile f;
    bool ok = WaveFileCreate(f, path, count, channels, samplesPerSec, bitsPerSample) &&
              (count == 0 || OutFileWrite(f, buffer, size_t(count)));
    return WaveFileFinish(f, count, ok);
}
