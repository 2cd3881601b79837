// Cinepak key frames coded exactly.  The decoder paints each 2x2 quad of a
// picture from one codebook entry (four lumas and one colour difference
// pair), so a picture it made has, quad by quad, an entry that gives it back
// bit for bit.  A strip holds 256 such entries (plus 256 for 4x4 blocks of
// one entry); the picture is cut into as many strips as its entries need,
// up to the decoder's 32.
#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "platform/avi/codec.h"

namespace {

struct Entry {
    std::array<uint8_t, 4> y{};
    int8_t u = 0;
    int8_t v = 0;
    bool operator<(const Entry& o) const { return std::tie(y, u, v) < std::tie(o.y, o.u, o.v); }
};

using QuadPixels = std::array<uint8_t, 12>; // four pixels' red, green, blue

} // namespace

struct CinepakCoder {
    int32_t width = 0;  // the picture's
    int32_t height = 0;
    int32_t codedWidth = 0; // whole 4x4 blocks
    int32_t codedHeight = 0;
    // Screen pictures repeat their quads; a saturated one costs a search of
    // every colour difference pair.  The entry of each, or none.
    std::map<QuadPixels, std::pair<bool, Entry>> solved;
};

namespace {

constexpr size_t kEntries = 256;
constexpr size_t kMostStrips = 32;
constexpr size_t kMostRemembered = 1 << 18; // quads, some 16 MB

struct Rgb {
    int r, g, b;
};

uint8_t Clip(int x) { return uint8_t(std::clamp(x, 0, 255)); }

// What the decoder shows for luma y with the pair (u, v).
bool Shows(int y, int u, int v, const Rgb& p) {
    return Clip(y + 2 * v) == p.r && Clip(y - u / 2 - v) == p.g && Clip(y + 2 * u) == p.b;
}

// A luma that shows `p` with (u, v), or -1.
int LumaFor(int u, int v, const Rgb& p) {
    for (int y : {p.r - 2 * v, p.b - 2 * u, p.g + u / 2 + v})
        if (y >= 0 && y <= 255 && Shows(y, u, v, p)) return y;
    return -1;
}

bool Fits(int u, int v, const std::array<Rgb, 4>& quad, Entry& e) {
    for (size_t k = 0; k < 4; ++k) {
        const int y = LumaFor(u, v, quad[k]);
        if (y < 0) return false;
        e.y[k] = uint8_t(y);
    }
    e.u = int8_t(u);
    e.v = int8_t(v);
    return true;
}

// The entry that shows the quad's four pixels exactly.  A pixel unclipped
// in red and blue ties v to u; without one, every pair is tried.
bool SolveQuad(const std::array<Rgb, 4>& quad, Entry& e) {
    for (const Rgb& p : quad) {
        if (p.r <= 0 || p.r >= 255 || p.b <= 0 || p.b >= 255) continue;
        if ((p.r - p.b) % 2) return false;
        for (int v = -128; v < 128; ++v) {
            const int u = v - (p.r - p.b) / 2;
            if (u >= -128 && u < 128 && Fits(u, v, quad, e)) return true;
        }
        return false;
    }
    for (int u = -128; u < 128; ++u)
        for (int v = -128; v < 128; ++v)
            if (Fits(u, v, quad, e)) return true;
    return false;
}

// Pixel (x, y) of the coded picture, top-down; the coded rows and columns
// beyond the picture repeat its edge.
Rgb PixelAt(const CinepakCoder* c, const uint8_t* pixels32, int32_t x, int32_t y) {
    x = std::min(x, c->width - 1);
    y = std::min(y, c->height - 1);
    const uint8_t* p = pixels32 + (size_t(c->height - 1 - y) * size_t(c->width) + size_t(x)) * 4;
    return {p[2], p[1], p[0]};
}

// One 4x4 block: its four quads' entries (top left, top right, bottom left,
// bottom right), and the single entry that paints it when it has one.
struct Block {
    std::array<Entry, 4> quads;
    bool whole = false;
    Entry one;
};

bool SolveQuadOnce(CinepakCoder* c, const std::array<Rgb, 4>& quad, Entry& e) {
    QuadPixels key;
    for (size_t k = 0; k < 4; ++k) {
        key[3 * k] = uint8_t(quad[k].r);
        key[3 * k + 1] = uint8_t(quad[k].g);
        key[3 * k + 2] = uint8_t(quad[k].b);
    }
    auto found = c->solved.find(key);
    if (found == c->solved.end()) {
        Entry solved;
        const bool ok = SolveQuad(quad, solved);
        found = c->solved.emplace(key, std::make_pair(ok, solved)).first;
    }
    e = found->second.second;
    return found->second.first;
}

bool SolveBlock(CinepakCoder* c, const uint8_t* pixels32, int32_t bx, int32_t by, Block& b) {
    for (int q = 0; q < 4; ++q) {
        const int32_t x = bx + (q & 1) * 2, y = by + (q >> 1) * 2;
        const std::array<Rgb, 4> quad = {PixelAt(c, pixels32, x, y), PixelAt(c, pixels32, x + 1, y),
                                         PixelAt(c, pixels32, x, y + 1), PixelAt(c, pixels32, x + 1, y + 1)};
        if (!SolveQuadOnce(c, quad, b.quads[size_t(q)])) return false;
    }
    // Four flat quads of one colour difference pair: one entry of the other book.
    b.whole = true;
    for (int q = 0; q < 4; ++q) {
        const Entry& e = b.quads[size_t(q)];
        b.whole = b.whole && e.u == b.quads[0].u && e.v == b.quads[0].v && e.y[0] == e.y[1] && e.y[0] == e.y[2] &&
                  e.y[0] == e.y[3];
        b.one.y[size_t(q)] = e.y[0];
    }
    b.one.u = b.quads[0].u;
    b.one.v = b.quads[0].v;
    return true;
}

struct Strip {
    int32_t rows = 0; // pixel rows
    std::map<Entry, uint8_t> v4, v1;
};

// Adds a block row's entries; false (the strip unchanged) when a book would overflow.
bool TakeRow(Strip& s, const std::vector<Block>& row) {
    std::map<Entry, uint8_t> v4 = s.v4, v1 = s.v1;
    for (const Block& b : row) {
        if (b.whole) {
            v1.emplace(b.one, uint8_t(v1.size()));
            continue;
        }
        for (const Entry& e : b.quads) v4.emplace(e, uint8_t(v4.size()));
    }
    if (v4.size() > kEntries || v1.size() > kEntries) return false;
    s.v4 = std::move(v4);
    s.v1 = std::move(v1);
    return true;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void Put24At(std::vector<uint8_t>& out, size_t at, size_t v) {
    out[at] = uint8_t(v >> 16);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v);
}

// A chunk: id, its size (header included) filled in by EndChunk.
size_t BeginChunk(std::vector<uint8_t>& out, uint8_t id) {
    const size_t at = out.size();
    out.insert(out.end(), {id, 0, 0, 0});
    return at;
}

void EndChunk(std::vector<uint8_t>& out, size_t at) { Put24At(out, at + 1, out.size() - at); }

void PutBook(std::vector<uint8_t>& out, uint8_t id, const std::map<Entry, uint8_t>& book) {
    if (book.empty()) return;
    std::vector<const Entry*> byIndex(book.size());
    for (const auto& [e, i] : book) byIndex[i] = &e;
    const size_t at = BeginChunk(out, id);
    for (const Entry* e : byIndex) {
        out.insert(out.end(), e->y.begin(), e->y.end());
        out.push_back(uint8_t(e->u));
        out.push_back(uint8_t(e->v));
    }
    EndChunk(out, at);
}

// Intra vectors: a flag word before each 32 blocks, set for four entries.
void PutVectors(std::vector<uint8_t>& out, const Strip& s, const std::vector<Block>& blocks) {
    const size_t at = BeginChunk(out, 0x30);
    for (size_t first = 0; first < blocks.size(); first += 32) {
        const size_t end = std::min(blocks.size(), first + 32);
        uint32_t flags = 0;
        for (size_t i = first; i < end; ++i) flags |= uint32_t(!blocks[i].whole) << (31 - (i - first));
        out.insert(out.end(), {uint8_t(flags >> 24), uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)});
        for (size_t i = first; i < end; ++i) {
            const Block& b = blocks[i];
            if (b.whole) {
                out.push_back(s.v1.at(b.one));
                continue;
            }
            for (const Entry& e : b.quads) out.push_back(s.v4.at(e));
        }
    }
    EndChunk(out, at);
}

void PutStrip(const CinepakCoder* c, std::vector<uint8_t>& out, const Strip& s, const std::vector<Block>& blocks) {
    const size_t at = out.size();
    out.insert(out.end(), {0x10, 0, 0, 0});
    Put16(out, 0); // top 0: the strip follows the one before
    Put16(out, 0);
    Put16(out, uint32_t(s.rows));
    Put16(out, uint32_t(c->codedWidth));
    PutBook(out, 0x20, s.v4);
    PutBook(out, 0x22, s.v1);
    PutVectors(out, s, blocks);
    Put24At(out, at + 1, out.size() - at);
}

} // namespace

CinepakCoder* CinepakCoderOpen(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    CinepakCoder* c = new CinepakCoder;
    c->width = width;
    c->height = height;
    c->codedWidth = (width + 3) & ~3;
    c->codedHeight = (height + 3) & ~3;
    return c;
}

bool CinepakCodeExactly(CinepakCoder* c, const uint8_t* pixels32, std::vector<uint8_t>& chunk) {
    chunk.clear();
    if (c->solved.size() > kMostRemembered) c->solved.clear();
    // Row by row, so that a picture with too many entries is given up early.
    std::vector<Strip> strips;
    std::vector<std::vector<Block>> stripBlocks;
    std::vector<Block> row(size_t(c->codedWidth / 4));
    for (int32_t r = 0; r < c->codedHeight / 4; ++r) {
        for (size_t bx = 0; bx < row.size(); ++bx)
            if (!SolveBlock(c, pixels32, int32_t(bx) * 4, r * 4, row[bx])) return false;
        if (strips.empty() || !TakeRow(strips.back(), row)) {
            strips.emplace_back();
            stripBlocks.emplace_back();
            if (!TakeRow(strips.back(), row) || strips.size() > kMostStrips) return false;
        }
        strips.back().rows += 4;
        stripBlocks.back().insert(stripBlocks.back().end(), row.begin(), row.end());
    }
    chunk.assign(10, 0);
    chunk[0] = 0x00;
    chunk[4] = uint8_t(c->codedWidth >> 8);
    chunk[5] = uint8_t(c->codedWidth);
    chunk[6] = uint8_t(c->codedHeight >> 8);
    chunk[7] = uint8_t(c->codedHeight);
    chunk[8] = uint8_t(strips.size() >> 8);
    chunk[9] = uint8_t(strips.size());
    for (size_t i = 0; i < strips.size(); ++i) PutStrip(c, chunk, strips[i], stripBlocks[i]);
    Put24At(chunk, 1, chunk.size());
    return true;
}

void CinepakCoderClose(CinepakCoder* c) { delete c; }
