// BITMAPINFOHEADER reading and writing for the codec layer.
#include <cstring>

#include "platform/avi/codec.h"

namespace {

// Larger pictures than this are refused: a hostile header must not make us
// allocate gigabytes per frame.
constexpr int32_t kMaxDimension = 16384;

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void Set32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Set16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

bool ReadBitmapHeader(const std::vector<uint8_t>& format, BitmapInfoHeader& h) {
    if (format.size() < 40) return false;
    const uint8_t* p = format.data();
    h.size = Get32(p);
    h.width = int32_t(Get32(p + 4));
    h.height = int32_t(Get32(p + 8));
    h.planes = Get16(p + 12);
    h.bitCount = Get16(p + 14);
    h.compression = Get32(p + 16);
    h.sizeImage = Get32(p + 20);
    h.xPelsPerMeter = int32_t(Get32(p + 24));
    h.yPelsPerMeter = int32_t(Get32(p + 28));
    h.clrUsed = Get32(p + 32);
    h.clrImportant = Get32(p + 36);
    if (h.width <= 0 || h.width > kMaxDimension) return false;
    return h.height != 0 && h.height >= -kMaxDimension && h.height <= kMaxDimension;
}

void WriteBitmapHeader(const BitmapInfoHeader& h, uint8_t* out) {
    Set32(out, h.size);
    Set32(out + 4, uint32_t(h.width));
    Set32(out + 8, uint32_t(h.height));
    Set16(out + 12, h.planes);
    Set16(out + 14, h.bitCount);
    Set32(out + 16, h.compression);
    Set32(out + 20, h.sizeImage);
    Set32(out + 24, uint32_t(h.xPelsPerMeter));
    Set32(out + 28, uint32_t(h.yPelsPerMeter));
    Set32(out + 32, h.clrUsed);
    Set32(out + 36, h.clrImportant);
}

void MakeDib32(int32_t width, int32_t height, std::vector<uint8_t>& dib) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = 32;
    h.sizeImage = uint32_t(width) * 4 * uint32_t(height);
    dib.resize(40 + size_t(h.sizeImage));
    WriteBitmapHeader(h, dib.data());
}
