// Which frames' sound stays quiet: the element's PCM in 10 ms windows, each
// window's RMS level against the limit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/export.h"
#include "idle/idle.h"
#include "media/audio.h"

namespace {

// Sum of squares of `count` samples, full scale 1.0.
double SquareSum16(const uint8_t* p, size_t count) {
    // An integer sum keeps the addition exact; scaling to full scale 1.0 happens once, at the end.
    // A square is at most 2^30, so 64 bits leave ample room for a window.
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        sum += int32_t(v) * int32_t(v);
    }
    return double(sum) / (32768.0 * 32768.0);
}

double SquareSumOther(const uint8_t* p, size_t count, uint16_t bits) {
    double sum = 0;
    const size_t bytes = bits / 8;
    for (size_t i = 0; i < count; ++i, p += bytes) {
        double v = 0;
        // 8-bit PCM is unsigned with silence at 128, so the midpoint is taken off first.
        if (bits == 8) v = (double(p[0]) - 128.0) / 128.0;
        // The three bytes go into the top of a 32-bit word so that the sample's sign bit becomes
        // the word's. FF FF FF becomes -256, and divided by 2^31 that is -1/2^23.
        if (bits == 24) v = double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24)) / 2147483648.0;
        if (bits == 32) {
            int32_t s;
            std::memcpy(&s, p, 4);
            v = double(s) / 2147483648.0;
        }
        sum += v * v;
    }
    return sum;
}

bool SupportedDepth(uint16_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

} // namespace

std::vector<uint8_t> IdleQuietFrames(uint32_t slot, uint32_t first, uint32_t count, double dbfs) {
    std::vector<uint8_t> quiet(count, 1);
    const WaveFormat& f = LoadWaveFmt[slot];
    if (LoadWaveSize[slot] == 0 || f.channels == 0 || f.samplesPerSec == 0 ||
        !SupportedDepth(f.bitsPerSample) || f.blockAlign != f.channels * f.bitsPerSample / 8)
        return quiet;
    const uint64_t have = uint64_t(LoadWaveSize[slot]) / f.blockAlign;  // sample frames
    const uint64_t window = std::max<uint64_t>(f.samplesPerSec / 100, 1);
    // Divided by 10 and not 20 because the limit is compared with a mean square, which spares a
    // square root per window: -50 dB gives 0.00001.
    const double limit = std::pow(10.0, dbfs / 10.0);  // mean square at the limit
    const uint64_t from = uint64_t(FrameToSample(slot, first, f.samplesPerSec));
    const uint64_t to = std::min<uint64_t>(uint64_t(FrameToSample(slot, uint64_t(first) + count, f.samplesPerSec)), have);
    if (from >= to) return quiet;
    // Loudness of every window that the frames' sound touches.
    const uint64_t w0 = from / window, w1 = (to - 1) / window + 1;
    std::vector<uint8_t> loud(size_t(w1 - w0), 0);
    // The sound is read where it lies, a few thousand windows at a time.
    constexpr uint64_t kWindowsPerRead = 4096;
    std::vector<uint8_t> piece;
    for (uint64_t w = w0; w < w1; w += kWindowsPerRead) {
        const uint64_t pieceFrom = w * window, pieceTo = std::min((w + kWindowsPerRead) * window, have);
        piece.resize(size_t(pieceTo - pieceFrom) * f.blockAlign);
        if (!ReadWave(slot, pieceFrom * f.blockAlign, piece.data(), piece.size())) return quiet;
        for (uint64_t v = w; v < std::min(w + kWindowsPerRead, w1); ++v) {
            // The last window may be cut short by the end of the sound; its limit is then scaled
            // by the samples it really has.
            const uint64_t a = v * window, b = std::min(a + window, have);
            const uint8_t* p = piece.data() + (a - pieceFrom) * f.blockAlign;
            const size_t samples = size_t(b - a) * f.channels;
            const double sum =
                f.bitsPerSample == 16 ? SquareSum16(p, samples) : SquareSumOther(p, samples, f.bitsPerSample);
            loud[size_t(v - w0)] = sum > limit * double(samples);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t a = uint64_t(FrameToSample(slot, uint64_t(first) + i, f.samplesPerSec));
        const uint64_t b = std::min<uint64_t>(uint64_t(FrameToSample(slot, uint64_t(first) + i + 1, f.samplesPerSec)), have);
        // A frame that starts at or after the end of the sound has no samples and stays quiet.
        if (a >= b) continue;
        // One loud window makes every frame that touches it loud, so a window across a frame
        // boundary counts for both neighbours. Subtracting w0 turns the window number into an
        // index into loud.
        const auto begin = loud.begin() + ptrdiff_t(a / window - w0), end = loud.begin() + ptrdiff_t((b - 1) / window - w0 + 1);
        quiet[i] = std::find(begin, end, 1) == end;
    }
    return quiet;
}
