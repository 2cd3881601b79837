// Runs of chunks of two files compared in place: both files are mapped, so
// the comparison reads each byte once, from the page cache, with no copies.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/avi/avi_internal.h"

namespace {

struct MappedFile {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    explicit MappedFile(const AviFile* file) {
        if (!file || file->fd < 0 || file->size == 0) return;
        void* p = mmap(nullptr, file->size, PROT_READ, MAP_SHARED, file->fd, 0);
        if (p == MAP_FAILED) return;
        madvise(p, file->size, MADV_SEQUENTIAL);
        bytes = static_cast<const uint8_t*>(p);
        size = file->size;
    }
    ~MappedFile() {
        if (bytes) munmap(const_cast<uint8_t*>(bytes), size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool Holds(uint64_t offset, uint32_t count) const { return bytes && offset <= size && count <= size - offset; }
};

bool ComparableVideo(const AviStream* s) { return s && s->kind == StreamKind::File && s->unit == 0 && s->file; }

} // namespace

int32_t AviStreamSameChunks(AviStream* a, int32_t aPos, AviStream* b, int32_t bPos, int32_t count) {
    if (!ComparableVideo(a) || !ComparableVideo(b) || count < 0) return -1;
    const int64_t aFirst = int64_t(aPos) - a->info.start, bFirst = int64_t(bPos) - b->info.start;
    const int64_t aCount = int64_t(a->index.offset.size()), bCount = int64_t(b->index.offset.size());
    if (aFirst < 0 || bFirst < 0 || aFirst + count > aCount || bFirst + count > bCount) return -1;
    MappedFile am(a->file), bm(b->file);
    if (!am.bytes || !bm.bytes) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t as = a->index.size[size_t(aFirst + i)] & ~kChunkKeyBit;
        const uint32_t bs = b->index.size[size_t(bFirst + i)] & ~kChunkKeyBit;
        const uint64_t ao = a->index.offset[size_t(aFirst + i)], bo = b->index.offset[size_t(bFirst + i)];
        if (as != bs || !am.Holds(ao, as) || !bm.Holds(bo, bs)) return i;
        if (std::memcmp(am.bytes + ao, bm.bytes + bo, as) != 0) return i;
    }
    return count;
}
