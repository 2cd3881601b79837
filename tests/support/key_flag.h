// Flags a delta frame of an ffmpeg-written AVI as a key frame, as muxers
// that flag wrongly do: fixtures of key frames that do not decode alone.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace key_flag {

inline uint32_t Le32At(const std::vector<uint8_t>& b, size_t at) {
    return Le32(b.data() + at);
}

inline void Put32At(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace key_flag

// Video chunk n of `path` becomes a key frame in its 'idx1' and in its
// OpenDML 'ix00' index; false when the file cannot be read or written.
inline bool FlagAsKey(const std::string& path, uint32_t n) {
    using key_flag::Le32At;
    using key_flag::Put32At;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (f.empty()) return false;
    constexpr uint32_t kKeyFrame = 0x10;
    for (size_t at = 0; at + 8 <= f.size(); ++at) {
        if (memcmp(&f[at], "idx1", 4) == 0) {
            uint32_t seen = 0;
            for (size_t e = at + 8; e + 16 <= at + 8 + Le32At(f, at + 4) && e + 16 <= f.size(); e += 16)
                if (memcmp(&f[e], "00d", 3) == 0 && seen++ == n) Put32At(f, e + 4, Le32At(f, e + 4) | kKeyFrame);
        }
        if (memcmp(&f[at], "ix00", 4) == 0 && at + 32 + 8 * (size_t(n) + 1) <= f.size()) {
            const size_t entry = at + 32 + 8 * size_t(n);
            Put32At(f, entry + 4, Le32At(f, entry + 4) & 0x7FFFFFFFu);
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return bool(out);
}
