// Whether a chunk flagged as a key frame decodes on its own, as far as its
// bitstream tells.  Encoders and muxers flag frames that still lean on the
// ones before them (a Cinepak frame of inter strips, an H.264 I slice that
// is no IDR): a cut there would show the wrong picture.
#include <cstddef>
#include <cstring>

#include "platform/avi/codec.h"

namespace {

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Cinepak chunk ids: the low bits tell a codebook update (bit 0) and the
// vector kind; image chunk 0x31 codes blocks as skips over the last picture.
constexpr uint32_t kCodebookFirst = 0x20;
constexpr uint32_t kCodebookLast = 0x27;
constexpr uint32_t kInterImage = 0x31;
constexpr uint32_t kKeyStrip = 0x10;
constexpr uint32_t kFrameHeader = 10;
constexpr uint32_t kStripHeader = 12;

// The codebook kinds (bit 0: V4, bit 1: V1) a strip loads whole; false for
// a strip that updates a codebook in part or draws over the last picture.
bool CinepakStripAlone(const uint8_t* strip, size_t size, unsigned& whole) {
    if (strip[0] != kKeyStrip) return false;
    for (size_t at = kStripHeader; at + 4 <= size;) {
        const uint32_t id = strip[at];
        const size_t bytes = Be16(strip + at + 2);
        if (id == kInterImage) return false;
        if (id >= kCodebookFirst && id <= kCodebookLast) {
            if (id & 1) return false;
            whole |= (id & 2) ? 2u : 1u;
        }
        if (bytes < 4) break;
        at += bytes;
    }
    return true;
}

// H.264 NAL unit types.
constexpr int kIdrSlice = 5;
constexpr int kSei = 6;
constexpr int kRecoveryPoint = 6; // SEI payload type

bool SeiHasRecoveryPoint(const uint8_t* p, size_t size) {
    size_t at = 1;
    while (at < size && p[at] != 0x80) {
        uint32_t type = 0, bytes = 0;
        while (at < size && p[at] == 0xFF) type += p[at++];
        if (at >= size) return false;
        type += p[at++];
        while (at < size && p[at] == 0xFF) bytes += p[at++];
        if (at >= size) return false;
        bytes += p[at++];
        if (type == kRecoveryPoint) return true;
        at += bytes;
    }
    return false;
}

struct NalVerdict {
    bool slices = false;
    bool idr = false;
    bool recoveryPoint = false;
};

void JudgeNal(const uint8_t* nal, size_t size, NalVerdict& v) {
    if (size == 0) return;
    const int type = nal[0] & 0x1F;
    if (type >= 1 && type <= kIdrSlice) v.slices = true;
    if (type == kIdrSlice) v.idr = true;
    if (type == kSei && SeiHasRecoveryPoint(nal, size)) v.recoveryPoint = true;
}

// The first 00 00 01 at or after `from`, found by its 01 byte (rare in
// coded data), so that the scan runs at memchr's speed.
size_t StartCodeAt(const uint8_t* d, size_t size, size_t from) {
    for (size_t i = from + 2; i < size;) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(d + i, 1, size - i));
        if (!one) return size;
        i = size_t(one - d);
        if (d[i - 1] == 0 && d[i - 2] == 0) return i - 2;
        ++i;
    }
    return size;
}

void JudgeAnnexB(const uint8_t* d, size_t size, NalVerdict& v) {
    for (size_t at = StartCodeAt(d, size, 0); at < size;) {
        const size_t begin = at + 3;
        at = StartCodeAt(d, size, begin);
        JudgeNal(d + begin, at - begin, v);
    }
}

void JudgeLengthPrefixed(const uint8_t* d, size_t size, size_t lengthBytes, NalVerdict& v) {
    for (size_t at = 0; at + lengthBytes <= size;) {
        size_t bytes = 0;
        for (size_t k = 0; k < lengthBytes; ++k) bytes = bytes << 8 | d[at + k];
        at += lengthBytes;
        if (bytes > size - at) return;
        JudgeNal(d + at, bytes, v);
        at += bytes;
    }
}

NalVerdict JudgeH264(const uint8_t* data, size_t size, size_t lengthBytes) {
    NalVerdict v;
    const bool annexB = size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || (data[2] == 0 && data[3] == 1));
    if (annexB || lengthBytes == 0) JudgeAnnexB(data, size, v);
    else JudgeLengthPrefixed(data, size, lengthBytes, v);
    return v;
}

} // namespace

bool CinepakChunkAlone(const uint8_t* data, size_t size) {
    if (size < kFrameHeader) return true;
    const uint32_t strips = Be16(data + 8);
    const bool inheritsCodebooks = (data[0] & 1) == 0;
    unsigned whole = 0;
    size_t at = kFrameHeader;
    for (uint32_t i = 0; i < strips; ++i) {
        if (at + kStripHeader > size) return true;
        const size_t bytes = Be16(data + at + 2);
        if (bytes < kStripHeader || bytes > size - at) return true;
        if (!inheritsCodebooks) whole = 0;
        if (!CinepakStripAlone(data + at, bytes, whole) || whole != 3) return false;
        at += bytes;
    }
    return true;
}

bool H264ChunkAlone(const uint8_t* data, size_t size, size_t lengthBytes) {
    const NalVerdict v = JudgeH264(data, size, lengthBytes);
    return !v.slices || v.idr || v.recoveryPoint;
}

bool H264ChunkIsIdr(const uint8_t* data, size_t size, size_t lengthBytes) {
    return JudgeH264(data, size, lengthBytes).idr;
}

bool Mpeg4ChunkAlone(const std::string& vopTypes) {
    return vopTypes.empty() || (vopTypes[0] == 'I' && vopTypes.find('B') == std::string::npos);
}
