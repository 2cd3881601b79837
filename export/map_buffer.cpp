// Windowed access to a file-backed buffer: a window of a few megabytes stays
// mapped and moves along with the accesses.
#include "export/map_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace {

constexpr uint64_t kWindowBytes = 8u << 20;

// Maps the window that holds pos; false when pos lies past the capacity.
bool WindowOver(FileMapBuf& buf, uint64_t pos) {
    const Mapping& m = buf.mapping;
    // A position inside the current window needs no remapping, so runs of nearby accesses stay
    // cheap.
    if (m.view && pos >= m.viewOffset && pos < m.viewOffset + m.viewBytes) return true;
    if (pos >= buf.capacity || buf.granularity == 0) return false;
    uint64_t g = buf.granularity;
    uint64_t start = pos / g * g;
    // The length is kWindowBytes in whole granules, at least one, cut at the capacity. With g =
    // 65536, pos 200000 gives start 196608 and windowIndex 3.
    uint64_t bytes = std::min(std::max(kWindowBytes / g, uint64_t(1)) * g, buf.capacity - start);
    bool mapped = MappingMapWindow(buf.mapping, start, bytes);
    buf.view = buf.mapping.view;
    buf.windowIndex = start / g;
    return mapped;
}

// Valid only after WindowOver succeeded for pos; the next window move invalidates the pointer.
uint8_t* At(FileMapBuf& buf, uint64_t pos) { return static_cast<uint8_t*>(buf.view) + (pos - buf.mapping.viewOffset); }

uint64_t LeftInWindow(const FileMapBuf& buf, uint64_t pos) {
    return buf.mapping.viewOffset + buf.mapping.viewBytes - pos;
}

} // namespace

bool MapWriteBytes(FileMapBuf& buf, uint64_t pos, const void* src, uint64_t count) {
    // Comparing with the remaining room avoids the overflow that pos + count could have.
    if (pos > buf.capacity || count > buf.capacity - pos) return false;
    const auto* p = static_cast<const uint8_t*>(src);
    while (count > 0) {
        if (!WindowOver(buf, pos)) return false;
        // A copy crossing the window's end continues in the next window; if that mapping fails,
        // the pieces already copied stay written.
        uint64_t n = std::min(count, LeftInWindow(buf, pos));
        memcpy(At(buf, pos), p, n);
        p += n;
        pos += n;
        count -= n;
    }
    return true;
}

bool MapWriteDword(FileMapBuf& buf, uint64_t pos, uint32_t value) {
    uint8_t b[4];
    Put32(b, value);
    return MapWriteBytes(buf, pos, b, 4);
}

uint32_t MapReadDword(FileMapBuf& buf, uint64_t pos) {
    if (pos > buf.capacity || buf.capacity - pos < 4) return 0;
    uint32_t v = 0;
    // Bytes are fetched singly, lowest first, because the four may straddle two windows.
    for (uint64_t i = 0; i < 4; ++i) {
        if (!WindowOver(buf, pos + i)) return 0;
        v |= uint32_t(*At(buf, pos + i)) << (8 * i);
    }
    return v;
}

bool MapBufResize(FileMapBuf& buf, uint64_t bytes) {
    bool ok = MappingResizeFile(buf.mapping, bytes);
    // Taken over even on failure, so buf.view keeps matching the mapping; capacity and
    // granuleCount change only on success.
    buf.view = buf.mapping.view;
    if (!ok) return false;
    buf.capacity = bytes;
    buf.granuleCount = buf.granularity ? (bytes + buf.granularity - 1) / buf.granularity : 0;
    return true;
}
