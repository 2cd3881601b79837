// An element's PCM bytes as a string, read through the media layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "media/audio.h"

// Bytes from..to of element el's sound (to is clamped to its end); empty
// when they cannot be read.
inline std::string ElementWaveBytes(uint32_t el, uint64_t from = 0, uint64_t to = UINT64_MAX) {
    to = std::min<uint64_t>(to, LoadWaveSize[el]);
    if (from >= to) return {};
    std::string out(size_t(to - from), '\0');
    if (!ReadWave(el, from, reinterpret_cast<uint8_t*>(out.data()), to - from)) return {};
    return out;
}
