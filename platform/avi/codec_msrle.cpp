// Microsoft RLE key frames: each line from the bottom up as runs of one
// pixel and literal stretches, every pixel coded, ending with the
// end-of-picture code.  TSCC frames are this coding, deflated.
#include <cstring>

#include "platform/avi/codec.h"

namespace {

constexpr size_t kMaxCount = 255;
// Shorter literal stretches are escape codes: such pixels go out as runs of one.
constexpr size_t kMinLiteral = 3;

// The pixels of one line as 32-bit values, for comparing and writing alike.
void ReadLine(const PackedRows& rows, int32_t line, std::vector<uint32_t>& pixels) {
    const uint8_t* p = rows.data + rows.stride * size_t(line);
    pixels.resize(size_t(rows.width));
    for (int32_t x = 0; x < rows.width; ++x) {
        uint32_t v = 0;
        if (rows.bits == 4) v = (p[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
        else memcpy(&v, p + size_t(x) * rows.bits / 8, rows.bits / 8); // little-endian, as the DIB
        pixels[size_t(x)] = v;
    }
}

void PutPixel(std::vector<uint8_t>& out, uint32_t v, uint32_t bits) {
    for (uint32_t b = 0; b < bits / 8; ++b) out.push_back(uint8_t(v >> (8 * b)));
}

size_t RunAt(const std::vector<uint32_t>& line, size_t x) {
    size_t n = 1;
    while (x + n < line.size() && n < kMaxCount && line[x + n] == line[x]) ++n;
    return n;
}

void PutRun(std::vector<uint8_t>& out, uint32_t v, size_t n, uint32_t bits) {
    out.push_back(uint8_t(n));
    if (bits == 4) out.push_back(uint8_t(v << 4 | v)); // both nibbles: one colour
    else PutPixel(out, v, bits);
}

// Literal pixels: 4-bit ones two to a byte, the stretch padded to whole
// 16-bit words as RLE4 has it.
void PutLiteral(std::vector<uint8_t>& out, const uint32_t* p, size_t n, uint32_t bits) {
    out.push_back(0);
    out.push_back(uint8_t(n));
    if (bits == 4) {
        for (size_t i = 0; i < n; i += 2) out.push_back(uint8_t(p[i] << 4 | (i + 1 < n ? p[i + 1] : 0)));
        if ((n + 1) / 2 % 2) out.push_back(0);
        return;
    }
    for (size_t i = 0; i < n; ++i) PutPixel(out, p[i], bits);
}

// Literal stretches of 8- and 24-bit pixels have an even count: decoders
// disagree on whether an odd one is padded (RLE8 pads it, TSCC's own
// description says it does not).
bool EvenLiterals(uint32_t bits) { return bits == 8 || bits == 24; }
size_t LiteralLimit(uint32_t bits) { return EvenLiterals(bits) ? kMaxCount - 1 : kMaxCount; }

void CodeLine(const std::vector<uint32_t>& line, uint32_t bits, std::vector<uint8_t>& out) {
    size_t x = 0;
    while (x < line.size()) {
        const size_t run = RunAt(line, x);
        if (run >= 2) {
            PutRun(out, line[x], run, bits);
            x += run;
            continue;
        }
        // A literal stretch goes on until a run of kMinLiteral pixels would pay better.
        size_t n = 1;
        while (x + n < line.size() && n < LiteralLimit(bits) && RunAt(line, x + n) < kMinLiteral) ++n;
        if (EvenLiterals(bits) && n % 2 && n > 1) --n;
        if (n < kMinLiteral) {
            for (size_t i = 0; i < n; ++i) PutRun(out, line[x + i], 1, bits);
            x += n;
            continue;
        }
        PutLiteral(out, line.data() + x, n, bits);
        x += n;
    }
}

} // namespace

void MsrleKeyFrame(const PackedRows& rows, std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint32_t> line;
    for (int32_t y = 0; y < rows.height; ++y) {
        if (y > 0) out.insert(out.end(), {0, 0}); // end of line
        ReadLine(rows, y, line);
        CodeLine(line, rows.bits, out);
    }
    out.insert(out.end(), {0, 1}); // end of picture
}
