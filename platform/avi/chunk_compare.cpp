// Runs of chunks of two files compared in place, through a window of each
// file: the comparison reads each byte once, from the page cache, with no
// copies, and keeps a few MiB resident however long the files are.
#include <algorithm>
#include <cstring>

#include "platform/avi/avi_internal.h"

namespace {

// Whether bytes [ao, ao + count) of one file equal [bo, bo + count) of the other.
bool SameBytes(FileWindow& a, uint64_t ao, FileWindow& b, uint64_t bo, uint64_t count) {
    for (uint64_t done = 0; done < count;) {
        const uint64_t piece = std::min(kFileWindowBytes, count - done);
        const uint8_t* x = a.At(ao + done, piece);
        const uint8_t* y = b.At(bo + done, piece);
        if (!x || !y || std::memcmp(x, y, size_t(piece)) != 0) return false;
        done += piece;
    }
    return true;
}

bool ComparableVideo(const AviStream* s) { return s && s->kind == StreamKind::File && s->unit == 0 && s->file; }

} // namespace

int32_t AviStreamSameChunks(AviStream* a, int32_t aPos, AviStream* b, int32_t bPos, int32_t count) {
    if (!ComparableVideo(a) || !ComparableVideo(b) || count < 0) return -1;
    const int64_t aFirst = int64_t(aPos) - a->info.start, bFirst = int64_t(bPos) - b->info.start;
    const int64_t aCount = int64_t(a->index.offset.size()), bCount = int64_t(b->index.offset.size());
    if (aFirst < 0 || bFirst < 0 || aFirst + count > aCount || bFirst + count > bCount) return -1;
    if (a->file->fd < 0 || b->file->fd < 0) return -1;
    FileWindow aw(a->file), bw(b->file);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t as = a->index.size[size_t(aFirst + i)] & ~kChunkKeyBit;
        const uint32_t bs = b->index.size[size_t(bFirst + i)] & ~kChunkKeyBit;
        const uint64_t ao = a->index.offset[size_t(aFirst + i)], bo = b->index.offset[size_t(bFirst + i)];
        if (as != bs || !SameBytes(aw, ao, bw, bo, as)) return i;
    }
    return count;
}
