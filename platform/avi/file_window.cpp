// A stretch of a file mapped for reading, moved on when a read passes it:
// walks over a file's chunks read them in place, without a call per chunk,
// and keep only the stretch's pages resident.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/avi/avi_internal.h"

namespace {

constexpr uint64_t kMappedBytes = kFileWindowBytes * 2;

} // namespace

FileWindow::FileWindow(const AviFile* file) : file_(file) {}

FileWindow::~FileWindow() { Unmap(); }

void FileWindow::Unmap() {
    if (view_) munmap(view_, length_);
    view_ = nullptr;
    length_ = 0;
}

const uint8_t* FileWindow::At(uint64_t offset, uint64_t count) {
    if (view_ && offset >= start_ && offset + count <= start_ + length_) return view_ + (offset - start_);
    if (!file_ || file_->fd < 0 || count > kFileWindowBytes || offset > file_->size || count > file_->size - offset)
        return nullptr;
    Unmap();
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t start = offset / page * page;
    const uint64_t length = std::min(kMappedBytes, file_->size - start);
    void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, file_->fd, off_t(start));
    if (view == MAP_FAILED) return nullptr;
    madvise(view, length, MADV_SEQUENTIAL);
    view_ = static_cast<uint8_t*>(view);
    start_ = start;
    length_ = length;
    return view_ + (offset - start_);
}
