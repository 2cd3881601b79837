// Our own key-frame encoders, for screen codecs that libavcodec decodes but
// cannot encode.  Every chunk is a key frame that the stream's decoder gives
// back bit for bit: after a head of one such frame the source's delta frames
// draw on exactly the picture they were made against.
#include <cstring>
#include <map>

#include <zlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "platform/avi/codec.h"
#include "platform/avi/codec_picture.h"

namespace {

enum class OwnCodec { Tscc, Msrle, Cscd };

struct OwnCodecInfo {
    int codecId;
    OwnCodec codec;
    uint64_t depths; // bit n set: n bits per pixel
    uint32_t fourcc; // as the compressor list names it
    const char* description;
};

constexpr uint64_t Depth(uint32_t bits) { return uint64_t(1) << bits; }

// The depths are the ones libavcodec's decoder of each codec takes.
const OwnCodecInfo kOwnCodecs[] = {
    {AV_CODEC_ID_TSCC, OwnCodec::Tscc, Depth(8) | Depth(16) | Depth(24) | Depth(32), FourCC('t', 's', 'c', 'c'),
     "TechSmith Screen Capture (key frames)"},
    {AV_CODEC_ID_MSRLE, OwnCodec::Msrle, Depth(4) | Depth(8) | Depth(24), FourCC('m', 'r', 'l', 'e'),
     "Microsoft RLE (key frames)"},
    {AV_CODEC_ID_CSCD, OwnCodec::Cscd, Depth(16) | Depth(24) | Depth(32), FourCC('C', 'S', 'C', 'D'),
     "CamStudio (key frames)"},
};

const OwnCodecInfo* InfoFor(int codecId) {
    for (const OwnCodecInfo& c : kOwnCodecs)
        if (c.codecId == codecId) return &c;
    return nullptr;
}

// CamStudio: a key frame, deflated.
constexpr uint8_t kCscdKeyZlib = 0x01 | (1 << 1);

} // namespace

struct OwnEncoder {
    OwnCodec codec = OwnCodec::Tscc;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bits = 0;
    size_t stride = 0;
    std::map<uint32_t, uint8_t> paletteIndex;
    std::vector<uint8_t> rows; // the picture in the stream's layout, bottom-up
    std::vector<uint8_t> rle;
};

namespace {

// The decoder's own picture when its layout is the stream's: its bytes go
// in as they are, bits the RGB pixels do not show included.
bool TakesPicture(const OwnEncoder* e, const AVFrame* f) {
    if (!f || f->width != e->width || f->height != e->height) return false;
    switch (e->bits) {
    case 4:
    case 8: return f->format == AV_PIX_FMT_PAL8;
    case 16: return f->format == AV_PIX_FMT_RGB555LE;
    case 24: return f->format == AV_PIX_FMT_BGR24;
    case 32: return f->format == AV_PIX_FMT_BGR0 || f->format == AV_PIX_FMT_BGRA;
    default: return false;
    }
}

void PutIndex(uint8_t* row, int32_t x, uint32_t bits, uint8_t index) {
    if (bits == 8) {
        row[x] = index;
        return;
    }
    const int shift = x % 2 ? 0 : 4;
    row[x / 2] = uint8_t((row[x / 2] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
}

void PackFromPicture(OwnEncoder* e, const AVFrame* f) {
    for (int32_t y = 0; y < e->height; ++y) {
        const uint8_t* src = f->data[0] + size_t(f->linesize[0]) * size_t(y);
        uint8_t* dst = e->rows.data() + e->stride * size_t(e->height - 1 - y);
        if (e->bits >= 8) {
            memcpy(dst, src, size_t(e->width) * e->bits / 8);
            continue;
        }
        for (int32_t x = 0; x < e->width; ++x) PutIndex(dst, x, e->bits, src[x]);
    }
}

// 32-bit BGRA pixels in the stream's layout: 16-bit pixels keep the top five
// bits of each colour, which is what widening them started from.
void PackPixel(const OwnEncoder* e, const uint8_t* p, uint8_t* row, int32_t x) {
    switch (e->bits) {
    case 4:
    case 8:
        PutIndex(row, x, e->bits,
                 NearestEntry(e->paletteIndex, (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]));
        return;
    case 16: {
        const uint16_t v = uint16_t(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3));
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
        return;
    }
    case 24: memcpy(row + 3 * x, p, 3); return;
    default:
        memcpy(row + 4 * x, p, 3);
        row[4 * x + 3] = 0;
        return;
    }
}

void PackFromPixels(OwnEncoder* e, const uint8_t* pixels32) {
    for (int32_t y = 0; y < e->height; ++y) {
        const uint8_t* src = pixels32 + size_t(e->width) * 4 * size_t(y);
        uint8_t* dst = e->rows.data() + e->stride * size_t(y);
        for (int32_t x = 0; x < e->width; ++x) PackPixel(e, src + 4 * size_t(x), dst, x);
    }
}

bool Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t at) {
    uLongf size = compressBound(uLong(in.size()));
    out.resize(at + size);
    if (compress2(out.data() + at, &size, in.data(), uLong(in.size()), Z_BEST_SPEED) != Z_OK) return false;
    out.resize(at + size);
    return true;
}

bool Finish(OwnEncoder* e, std::vector<uint8_t>& chunk) {
    const PackedRows rows{e->rows.data(), e->stride, e->width, e->height, e->bits};
    switch (e->codec) {
    case OwnCodec::Tscc:
        MsrleKeyFrame(rows, e->rle);
        return Deflate(e->rle, chunk, 0);
    case OwnCodec::Msrle:
        MsrleKeyFrame(rows, chunk);
        // A chunk of exactly an uncompressed picture's size is taken for one;
        // bytes after the end-of-picture code are never read.
        if (chunk.size() == DibStride(e->width, e->bits) * size_t(e->height)) chunk.push_back(0);
        return true;
    case OwnCodec::Cscd:
        chunk.assign({kCscdKeyZlib, 0});
        return Deflate(e->rows, chunk, 2);
    }
    return false;
}

} // namespace

bool OwnEncoderExists(int codecId, const BitmapInfoHeader& h) {
    const OwnCodecInfo* info = InfoFor(codecId);
    return info && h.bitCount <= 32 && (info->depths & Depth(h.bitCount)) && h.height > 0;
}

OwnEncoder* OwnEncoderOpen(int codecId, const BitmapInfoHeader& h, const std::vector<uint8_t>& format) {
    if (!OwnEncoderExists(codecId, h)) return nullptr;
    OwnEncoder* e = new OwnEncoder;
    e->codec = InfoFor(codecId)->codec;
    e->width = h.width;
    e->height = h.height;
    e->bits = h.bitCount;
    e->stride = DibStride(e->width, e->bits); // CamStudio's rows too
    e->rows.assign(e->stride * size_t(e->height), 0);
    if (e->bits <= 8 && !PaletteIndexOf(h, format, e->paletteIndex)) {
        delete e;
        return nullptr;
    }
    return e;
}

bool OwnEncoderEncode(OwnEncoder* e, const AVFrame* picture, const uint8_t* pixels32, std::vector<uint8_t>& chunk) {
    if (TakesPicture(e, picture)) PackFromPicture(e, picture);
    else PackFromPixels(e, pixels32);
    return Finish(e, chunk);
}

void OwnEncoderClose(OwnEncoder* e) { delete e; }

std::vector<std::pair<uint32_t, const char*>> OwnEncoderNames() {
    std::vector<std::pair<uint32_t, const char*>> names;
    for (const OwnCodecInfo& c : kOwnCodecs) names.emplace_back(c.fourcc, c.description);
    return names;
}
