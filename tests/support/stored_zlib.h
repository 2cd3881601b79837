// A zlib stream of one stored block: tests write deflated frames without a
// compressor of their own.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> z = {0x78, 0x01, 0x01, uint8_t(data.size()), uint8_t(data.size() >> 8),
                              uint8_t(~data.size()), uint8_t(~data.size() >> 8)};
    z.insert(z.end(), data.begin(), data.end());
    uint32_t a = 1, b = 0;
    for (uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = b << 16 | a;
    for (int i = 3; i >= 0; --i) z.push_back(uint8_t(adler >> (8 * i)));
    return z;
}
