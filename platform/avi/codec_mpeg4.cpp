// MPEG-4 Part 2 video object layer header: the fields a re-encoded piece must
// share with frames that rely on the format block's VOL.
#include "platform/avi/codec.h"

namespace {

// Reads bits from the most significant end of each byte. Once a read passes the end, overrun stays
// set and further reads give 0, so a parser can read straight through and check once afterwards.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t bit = 0;
    bool overrun = false;

    // From the byte 0xB6 (10110110), Get(3) gives 5 and a following Get(2) gives 2. Counts above
    // 32 only serve for skipping, since the early bits are shifted out.
    uint32_t Get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit >= size * 8) {
                overrun = true;
                return 0;
            }
            v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return v;
    }
};

// The zigzag scan that quantiser matrices are coded in.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A zero ends the list early and the last value fills the rest of the scan: 8, 16, 0 puts 8 at
// index 0 and 16 in the other 63 places. Running out of data reads as zero too, so it ends the
// list the same way.
void ReadMatrix(BitReader& r, uint16_t* matrix) {
    uint32_t last = 0;
    int i = 0;
    for (; i < 64; ++i) {
        const uint32_t v = r.Get(8);
        if (v == 0) break;
        last = v;
        matrix[kZigzag[i]] = uint16_t(v);
    }
    for (; i < 64; ++i) matrix[kZigzag[i]] = uint16_t(last);
}

// Width of a time field holding 0 to resolution - 1, from 1 to 16 bits: 25 needs 5, 30000 needs
// 15.
int TimeBits(uint32_t resolution) {
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}

// Each Get moves the position, so unused fields must still be read, in order and at their exact
// width. On false, vol keeps whatever was read so far.
bool ParseVol(BitReader& r, Mpeg4Vol& vol) {
    r.Get(1); // random_accessible_vol
    const uint32_t objectType = r.Get(8);
    int verid = 1;
    // Without this identifier verid stays 1, which narrows the sprite field below and leaves out
    // the quarter-pel, newpred and reduced-resolution bits.
    if (r.Get(1)) {
        verid = int(r.Get(4));
        r.Get(3);
    }
    if (r.Get(4) == 15) r.Get(16); // extended pixel aspect ratio
    // Only a default by object type; the control parameters below replace it when present.
    vol.lowDelay = objectType != 1 && objectType != 17 ? 0 : 1;
    if (r.Get(1)) {
        r.Get(2);
        vol.lowDelay = int(r.Get(1));
        if (r.Get(1)) r.Get(79); // vbv parameters
    }
    if (r.Get(2) != 0) return false; // only rectangular shapes
    r.Get(1);
    vol.timeResolution = r.Get(16);
    if (vol.timeResolution == 0) return false;
    r.Get(1);
    if (r.Get(1)) vol.fixedIncrement = r.Get(TimeBits(vol.timeResolution));
    r.Get(1);
    r.Get(13); // width
    r.Get(1);
    r.Get(13); // height
    r.Get(1);
    vol.interlaced = r.Get(1) != 0;
    r.Get(1); // obmc_disable
    if (r.Get(verid == 1 ? 1 : 2)) return false; // no encoder writes sprites or GMC
    if (r.Get(1)) return false;  // not 8 bit
    vol.mpegQuant = r.Get(1) != 0;
    if (vol.mpegQuant) {
        if ((vol.customIntra = r.Get(1) != 0)) ReadMatrix(r, vol.intraMatrix);
        if ((vol.customInter = r.Get(1) != 0)) ReadMatrix(r, vol.interMatrix);
    }
    if (verid != 1) vol.quarterPel = r.Get(1) != 0;
    if (!r.Get(1)) return false; // complexity estimation
    r.Get(1);                    // resync_marker_disable
    vol.dataPartitioned = r.Get(1) != 0;
    if (vol.dataPartitioned) r.Get(1); // reversible_vlc
    if (verid != 1) {
        if (r.Get(1)) return false; // newpred
        if (r.Get(1)) return false; // reduced resolution
    }
    if (r.Get(1)) return false; // scalability
    // Fields past the end read as zeros and could pass for real values, so a header cut short is
    // refused here.
    return !r.overrun;
}

// Start codes of the units that come before the picture data.
constexpr uint8_t kVopCode = 0xB6;
constexpr uint8_t kUserDataCode = 0xB2;

bool IsVolCode(uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// The next start code at or after `from`; `size` when none.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
}

// Calls visit(code, begin, end) for each start-code unit until it returns false.
template <class Visit>
void WalkUnits(const uint8_t* data, size_t size, Visit visit) {
    // Needing four bytes keeps the code byte at i + 3 in range, and means end - begin is at least
    // 4 for every visitor.
    for (size_t i = NextStartCode(data, size, 0); i + 4 <= size;) {
        const size_t end = NextStartCode(data, size, i + 4);
        if (!visit(data[i + 3], i, end)) return;
        i = end;
    }
}

} // namespace

// Units are copied with their start codes, ready for Mpeg4InsertAfterVol; the walk stops at the
// first picture.
std::vector<uint8_t> Mpeg4UserData(const uint8_t* data, size_t size) {
    std::vector<uint8_t> units;
    WalkUnits(data, size, [&](uint8_t code, size_t begin, size_t end) {
        if (code == kUserDataCode) units.insert(units.end(), data + begin, data + end);
        return code != kVopCode;
    });
    return units;
}

void Mpeg4InsertAfterVol(std::vector<uint8_t>& chunk, const std::vector<uint8_t>& units) {
    if (units.empty()) return;
    size_t at = 0;
    WalkUnits(chunk.data(), chunk.size(), [&](uint8_t code, size_t, size_t end) {
        if (IsVolCode(code)) at = end;
        // A unit's end is never 0, so 0 can stand for "no VOL yet". A chunk whose first picture
        // comes before any VOL stays unchanged.
        return at == 0 && code != kVopCode;
    });
    if (at) chunk.insert(chunk.begin() + long(at), units.begin(), units.end());
}

// Only the first VOL counts. The result says that one was found; whether its fields can be relied
// on is in vol.supported.
bool ReadMpeg4Vol(const uint8_t* data, size_t size, Mpeg4Vol& vol) {
    vol = Mpeg4Vol{};
    WalkUnits(data, size, [&](uint8_t code, size_t begin, size_t end) {
        if (!IsVolCode(code)) return true;
        BitReader r{data + begin + 4, end - begin - 4};
        vol.found = true;
        vol.supported = ParseVol(r, vol);
        return false;
    });
    return vol.found;
}

// Gives one letter per picture, so a chunk holding a P and a B picture yields "PB"; 'N' marks one
// that is not coded. timeResolution must come from the VOL these pictures use, or the coded bit is
// read from the wrong place.
std::string Mpeg4VopTypes(const uint8_t* data, size_t size, uint32_t timeResolution) {
    static const char kTypes[] = "IPBS";
    std::string types;
    WalkUnits(data, size, [&](uint8_t code, size_t begin, size_t end) {
        if (code != kVopCode) return true;
        BitReader r{data + begin + 4, end - begin - 4};
        const char type = kTypes[r.Get(2)];
        while (r.Get(1) && !r.overrun) continue; // modulo_time_base
        r.Get(1);
        r.Get(TimeBits(timeResolution));
        r.Get(1);
        // If the header ran out before this bit, the picture keeps its type letter.
        types += r.overrun || r.Get(1) ? type : 'N';
        return true;
    });
    return types;
}

bool Mpeg4IsPacked(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> units = Mpeg4UserData(data, size);
    const std::string text(units.begin(), units.end());
    // DivX-style encoders sign packed streams as "DivX<version>b<build>p".
    for (size_t at = text.find("DivX"); at != std::string::npos; at = text.find("DivX", at + 4)) {
        // The signature runs to the first control byte, such as a closing zero or the next start
        // code: "DivX503b1393p" counts as packed, "DivX503b1393" does not.
        size_t end = at + 4;
        while (end < text.size() && text[end] >= 0x20) ++end;
        if (end > at + 4 && text[end - 1] == 'p') return true;
    }
    return false;
}
