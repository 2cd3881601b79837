// BITMAPINFOHEADER reading and writing for the codec layer.
#include <algorithm>
#include <climits>

#include "platform/avi/avi_internal.h"
#include "platform/avi/codec.h"

// A buffer under 40 bytes leaves h untouched, but a failed dimension check comes after h is
// filled, so h is only meaningful on true. Height may be negative, never zero.
bool ReadBitmapHeader(const std::vector<uint8_t>& format, BitmapInfoHeader& h) {
    if (format.size() < 40) return false;
    const uint8_t* p = format.data();
    h.size = Le32(p);
    h.width = int32_t(Le32(p + 4));
    h.height = int32_t(Le32(p + 8));
    h.planes = Le16(p + 12);
    h.bitCount = Le16(p + 14);
    h.compression = Le32(p + 16);
    h.sizeImage = Le32(p + 20);
    h.xPelsPerMeter = int32_t(Le32(p + 24));
    h.yPelsPerMeter = int32_t(Le32(p + 28));
    h.clrUsed = Le32(p + 32);
    h.clrImportant = Le32(p + 36);
    // A hostile header must not make us allocate gigabytes per frame.
    return h.width > 0 && h.height != 0 && FrameSizeSound(h.width, BitmapRows(p));
}

// Mirrors the offsets in ReadBitmapHeader; out must have room for 40 bytes.
void WriteBitmapHeader(const BitmapInfoHeader& h, uint8_t* out) {
    Put32(out, h.size);
    Put32(out + 4, uint32_t(h.width));
    Put32(out + 8, uint32_t(h.height));
    Put16(out + 12, h.planes);
    Put16(out + 14, h.bitCount);
    Put32(out + 16, h.compression);
    Put32(out + 20, h.sizeImage);
    Put32(out + 24, uint32_t(h.xPelsPerMeter));
    Put32(out + 28, uint32_t(h.yPelsPerMeter));
    Put32(out + 32, h.clrUsed);
    Put32(out + 36, h.clrImportant);
}

// Rounds each row up to whole 32-bit words: width 3 at 24 bits is 72 bits, giving 12 bytes.
size_t DibStride(int32_t width, uint32_t bits) { return ((size_t(width) * bits + 31) / 32) * 4; }

void MakeDib32(int32_t width, int32_t height, std::vector<uint8_t>& dib) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = 32;
    // Computed in 32 bits, so both dimensions must be positive and the product must fit.
    h.sizeImage = uint32_t(width) * 4 * uint32_t(height);
    dib.resize(40 + size_t(h.sizeImage));
    WriteBitmapHeader(h, dib.data());
}

bool PaletteIndexOf(const BitmapInfoHeader& h, const std::vector<uint8_t>& format, std::map<uint32_t, uint8_t>& index) {
    index.clear();
    // Capped at 256 entries so that every index fits a uint8_t; 4 bits gives 16.
    const uint32_t full = 1u << std::min<uint32_t>(h.bitCount, 8);
    const uint32_t count = std::min<uint32_t>(h.clrUsed ? h.clrUsed : full, full);
    if (format.size() < 40 + size_t(count) * 4) return false;
    // Walks backwards so the lowest index wins for duplicate colours: if entries 2 and 5 match, 2
    // overwrites 5.
    for (uint32_t i = count; i-- > 0;) {
        const uint8_t* p = format.data() + 40 + i * 4;
        // Entries are stored blue, green, red; the key is 0xRRGGBB.
        index[(uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]] = uint8_t(i);
    }
    return true;
}

// Without an exact match, picks the smallest squared RGB distance. Ties go to the lowest colour
// key, since the map iterates in key order, and an empty map yields 0.
uint8_t NearestEntry(const std::map<uint32_t, uint8_t>& index, uint32_t rgb) {
    const auto exact = index.find(rgb);
    if (exact != index.end()) return exact->second;
    int best = INT32_MAX;
    uint8_t nearest = 0;
    for (const auto& [colour, i] : index) {
        const int dr = int((colour >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
        const int dg = int((colour >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
        const int db = int(colour & 0xFF) - int(rgb & 0xFF);
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) best = d, nearest = i;
    }
    return nearest;
}
