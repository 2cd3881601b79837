// Microsoft Video 1, coded exactly.  The decoder paints every 4x4 block in
// one colour, two colours, or two colours per 2x2 quadrant, so each block of
// a picture it made has such a coding: finding it gives the picture back bit
// for bit, bit 15 of the 16-bit samples included (copied delta frames keep
// whatever the blocks they skip hold).
#include <algorithm>
#include <array>

#include "platform/avi/codec.h"

struct Msvideo1Coder {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 16;
    std::vector<uint16_t> held; // what the decoder holds after our last chunk
};

namespace {

using Block = std::array<uint16_t, 16>; // pixel i: row i / 4 from the block's bottom, column i % 4

constexpr uint16_t kTopBit = 0x8000;
constexpr uint32_t kMostSkipped = 1023;

struct Quadrant {
    uint16_t one = 0;  // shown where the flag bit is 1
    uint16_t zero = 0; // shown where it is 0
};

int QuadrantOf(int i) { return ((i / 4) & 2) + ((i % 4) >> 1); }

// The decoder's first block row is the bottom one of the coded area: in
// top-down samples, rows (rows - r) * 4 - 1 upwards.
size_t SampleAt(const Msvideo1Coder* c, int32_t r, int32_t bx, int i) {
    const int32_t rows = c->height / 4;
    const int32_t y = (rows - r) * 4 - 1 - i / 4;
    return size_t(y) * size_t(c->width) + size_t(bx * 4 + i % 4);
}

Block ReadBlock(const Msvideo1Coder* c, const uint16_t* samples, int32_t r, int32_t bx) {
    Block b;
    for (int i = 0; i < 16; ++i) b[size_t(i)] = samples[SampleAt(c, r, bx, i)];
    return b;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Up to two distinct values among the pixels `in` selects; false when more.
bool TwoValues(const Block& b, bool (*in)(int, int), int which, uint16_t& first, uint16_t& second) {
    bool any = false, two = false;
    for (int i = 0; i < 16; ++i) {
        if (!in(i, which)) continue;
        const uint16_t v = b[size_t(i)];
        if (!any) {
            first = second = v;
            any = true;
        } else if (v != first && (!two || v != second)) {
            if (two) return false;
            second = v;
            two = true;
        }
    }
    return true;
}

bool Everywhere(int, int) { return true; }
bool InQuadrant(int i, int q) { return QuadrantOf(i) == q; }

// A 16-bit one-colour block carries its colour in the code word: bit 15 set,
// and not a skip code.
bool OneColour16(uint16_t v) { return (v & kTopBit) && (v >> 10) != 0x21; }

// 16-bit: the first colour's bit 15 tells two colours (clear) from eight
// (set); pixel 15 always shows the zero colour.  `freeTop`: bit 15 of the
// samples means nothing, so it may be set where the coding needs it.
bool Code16(const Block& b, bool freeTop, std::vector<uint8_t>& out, Block& shown) {
    uint16_t a = 0, c = 0;
    if (TwoValues(b, Everywhere, 0, a, c) && a == c) {
        const uint16_t v = freeTop ? uint16_t(a | kTopBit) : a;
        shown.fill(v);
        if (OneColour16(v)) {
            Put16(out, v);
            return true;
        }
        shown.fill(a);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, a);
        return true;
    }
    const uint16_t zero = b[15];
    if (TwoValues(b, Everywhere, 0, a, c) && !((a == zero ? c : a) & kTopBit)) {
        const uint16_t one = a == zero ? c : a;
        uint32_t flags = 0;
        for (int i = 0; i < 16; ++i) flags |= uint32_t(b[size_t(i)] != zero) << i;
        Put16(out, flags);
        Put16(out, one);
        Put16(out, zero);
        shown = b;
        return true;
    }
    std::array<Quadrant, 4> q;
    for (int n = 0; n < 4; ++n) {
        if (!TwoValues(b, InQuadrant, n, a, c)) return false;
        q[size_t(n)] = {a, c};
    }
    // Quadrant 0's one colour is the first colour: it must have bit 15.
    Quadrant& q0 = q[0];
    if (q0.one == q0.zero) q0.one = uint16_t(q0.zero | kTopBit);
    else if (!(q0.one & kTopBit)) std::swap(q0.one, q0.zero);
    if (!(q0.one & kTopBit)) {
        if (!freeTop) return false;
        q0.one |= kTopBit;
    }
    if (q[3].zero != zero) std::swap(q[3].one, q[3].zero);
    uint32_t flags = 0;
    for (int i = 0; i < 16; ++i) {
        const Quadrant& k = q[size_t(QuadrantOf(i))];
        const bool one = b[size_t(i)] != k.zero;
        flags |= uint32_t(one) << i;
        shown[size_t(i)] = one ? k.one : k.zero;
    }
    Put16(out, flags);
    for (const Quadrant& k : q) {
        Put16(out, k.one);
        Put16(out, k.zero);
    }
    return true;
}

// 8-bit: a flag word below 0x8000 means two colours; 0x90xx and up, eight;
// anything else between, one colour.  With eight, pixel 15 shows the one
// colour and one of pixels 12-14 must too.
bool Code8(const Block& b, std::vector<uint8_t>& out, Block& shown) {
    uint16_t a = 0, c = 0;
    shown = b;
    if (TwoValues(b, Everywhere, 0, a, c)) {
        if (a == c) {
            out.push_back(uint8_t(a));
            out.push_back(0x80);
            return true;
        }
        const uint16_t zero = b[15];
        uint32_t flags = 0;
        for (int i = 0; i < 16; ++i) flags |= uint32_t(b[size_t(i)] != zero) << i;
        Put16(out, flags);
        out.push_back(uint8_t(a == zero ? c : a));
        out.push_back(uint8_t(zero));
        return true;
    }
    std::array<Quadrant, 4> q;
    for (int n = 0; n < 4; ++n) {
        if (!TwoValues(b, InQuadrant, n, a, c)) return false;
        q[size_t(n)] = {a, c};
    }
    for (auto [n, pixel] : {std::pair{2, 12}, std::pair{3, 15}})
        if (q[size_t(n)].one != b[size_t(pixel)]) std::swap(q[size_t(n)].one, q[size_t(n)].zero);
    uint32_t flags = 0;
    for (int i = 0; i < 16; ++i) flags |= uint32_t(b[size_t(i)] == q[size_t(QuadrantOf(i))].one) << i;
    Put16(out, flags);
    for (const Quadrant& k : q) {
        out.push_back(uint8_t(k.one));
        out.push_back(uint8_t(k.zero));
    }
    return true;
}

uint32_t Brightness(uint16_t v, int bits) {
    if (bits == 8) return v;
    return ((v >> 10) & 31) * 2 + ((v >> 5) & 31) * 4 + (v & 31);
}

// A block no decoder made (a picture that came otherwise): each quadrant's
// pixels go to the darker or the lighter of two of its own colours.
Block TwoPerQuadrant(const Block& b, int bits) {
    Block r = b;
    for (int n = 0; n < 4; ++n) {
        uint16_t dark = 0, light = 0;
        uint32_t lo = UINT32_MAX, hi = 0;
        for (int i = 0; i < 16; ++i) {
            if (QuadrantOf(i) != n) continue;
            const uint32_t y = Brightness(b[size_t(i)], bits);
            if (y < lo) lo = y, dark = b[size_t(i)];
            if (y >= hi) hi = y, light = b[size_t(i)];
        }
        for (int i = 0; i < 16; ++i) {
            if (QuadrantOf(i) != n) continue;
            const uint32_t y = Brightness(b[size_t(i)], bits);
            r[size_t(i)] = y - lo <= hi - y ? dark : light;
        }
    }
    return r;
}

void CodeBlock(const Msvideo1Coder* c, const Block& b, bool freeTop, std::vector<uint8_t>& out, Block& shown) {
    const bool exact = c->bits == 8 ? Code8(b, out, shown) : Code16(b, freeTop, out, shown);
    if (exact) return;
    const Block near = TwoPerQuadrant(b, c->bits);
    if (c->bits == 8) Code8(near, out, shown);
    else Code16(near, true, out, shown);
}

void PutSkip(std::vector<uint8_t>& out, uint32_t& skipped) {
    while (skipped > 0) {
        const uint32_t n = std::min(skipped, kMostSkipped);
        Put16(out, ((0x84 + (n >> 8)) << 8) | (n & 0xFF));
        skipped -= n;
    }
}

// Pictures that came as RGB say nothing of bit 15: blocks that differ only
// there are unchanged.
bool SameBlock(const Block& a, const Block& b, bool freeTop) {
    const uint16_t mask = freeTop ? uint16_t(~kTopBit) : 0xFFFF;
    for (size_t i = 0; i < 16; ++i)
        if ((a[i] & mask) != (b[i] & mask)) return false;
    return true;
}

void Hold(Msvideo1Coder* c, int32_t r, int32_t bx, const Block& shown) {
    for (int i = 0; i < 16; ++i) c->held[SampleAt(c, r, bx, i)] = shown[size_t(i)];
}

} // namespace

Msvideo1Coder* Msvideo1CoderOpen(int32_t width, int32_t height, int bits) {
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16)) return nullptr;
    Msvideo1Coder* c = new Msvideo1Coder;
    c->width = width;
    c->height = height;
    c->bits = bits;
    c->held.assign(size_t(width) * size_t(height), 0);
    return c;
}

void Msvideo1Code(Msvideo1Coder* c, const uint16_t* samples, bool key, bool freeTop, std::vector<uint8_t>& chunk) {
    chunk.clear();
    uint32_t skipped = 0;
    for (int32_t r = 0; r < c->height / 4; ++r) {
        for (int32_t bx = 0; bx < c->width / 4; ++bx) {
            const Block b = ReadBlock(c, samples, r, bx);
            if (!key && SameBlock(b, ReadBlock(c, c->held.data(), r, bx), freeTop)) {
                skipped += 1;
                continue;
            }
            PutSkip(chunk, skipped);
            Block shown;
            CodeBlock(c, b, freeTop, chunk, shown);
            Hold(c, r, bx, shown);
        }
    }
    PutSkip(chunk, skipped);
    Put16(chunk, 0); // end of picture
}

void Msvideo1CoderClose(Msvideo1Coder* c) { delete c; }
