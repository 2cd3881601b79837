// File mappings: the backing store of surfaces and large buffers.  Stores
// through a shared view of a file whose blocks are missing kill the process
// (SIGBUS) when the disk is full, so every block is reserved before it is mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system.h"

namespace {

uint64_t PageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? uint64_t(page) : 4096u;
}

// Reserves [from, to) of the file; the write budget pays for the new bytes.
bool ReserveRange(int fd, uint64_t from, uint64_t to) {
    if (to <= from) return true;
    if (!WriteBudgetTake(to - from)) return false;
    int err = posix_fallocate(fd, off_t(from), off_t(to - from));
    if (err == 0) return true;
    errno = err;
    return false;
}

// Start of the pages that hold the view.
uint8_t* ViewBase(const Mapping& m) { return static_cast<uint8_t*>(m.view) - m.viewOffset % PageSize(); }

} // namespace

bool MappingCreateFile(Mapping& m, std::string_view path, uint64_t size) {
    m = Mapping{};
    std::string name(path);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    if (ftruncate(fd, off_t(size)) != 0 || !ReserveRange(fd, 0, size)) {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    m.fd = fd;
    m.size = size;
    return true;
}

void MappingCreateAnonymous(Mapping& m, uint64_t size) {
    m = Mapping{};
    m.size = size;
}

bool MappingMapView(Mapping& m) {
    if (m.view || m.size == 0) return m.view != nullptr;
    int flags = m.fd >= 0 ? MAP_SHARED : (MAP_PRIVATE | MAP_ANONYMOUS);
    void* p = mmap(nullptr, m.size, PROT_READ | PROT_WRITE, flags, m.fd, 0);
    if (p == MAP_FAILED) return false;
    m.view = p;
    m.viewOffset = 0;
    m.viewBytes = m.size;
    return true;
}

bool MappingMapWindow(Mapping& m, uint64_t offset, uint64_t bytes) {
    if (m.view) MappingUnmapView(m);
    if (m.fd < 0 || bytes == 0 || offset > m.size || bytes > m.size - offset) return false;
    uint64_t lead = offset % PageSize();
    void* p = mmap(nullptr, bytes + lead, PROT_READ | PROT_WRITE, MAP_SHARED, m.fd, off_t(offset - lead));
    if (p == MAP_FAILED) return false;
    m.view = static_cast<uint8_t*>(p) + lead;
    m.viewOffset = offset;
    m.viewBytes = bytes;
    return true;
}

bool MappingUnmapView(Mapping& m) {
    if (!m.view) return false;
    bool ok = munmap(ViewBase(m), m.viewBytes + m.viewOffset % PageSize()) == 0;
    m.view = nullptr;
    m.viewOffset = 0;
    m.viewBytes = 0;
    return ok;
}

bool MappingResizeFile(Mapping& m, uint64_t size) {
    if (m.fd < 0) return false;
    if (size > m.size) {
        if (!ReserveRange(m.fd, m.size, size)) return false;
    } else {
        if (m.view) MappingUnmapView(m);
        if (ftruncate(m.fd, off_t(size)) != 0) return false;
    }
    m.size = size;
    return true;
}

bool MappingCloseFile(Mapping& m) {
    if (m.fd < 0) return false;
    bool ok = close(m.fd) == 0;
    m.fd = -1;
    return ok;
}

uint32_t AllocationGranularity() { return uint32_t(PageSize()); }
