// File mappings: the backing store of surfaces and large buffers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/system.h"

bool MappingCreateFile(Mapping& m, std::string_view path, uint64_t size) {
    m = Mapping{};
    int fd = open(std::string(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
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
    return true;
}

bool MappingUnmapView(Mapping& m) {
    if (!m.view) return false;
    bool ok = munmap(m.view, m.size) == 0;
    m.view = nullptr;
    return ok;
}

bool MappingCloseFile(Mapping& m) {
    if (m.fd < 0) return false;
    bool ok = close(m.fd) == 0;
    m.fd = -1;
    return ok;
}

uint32_t AllocationGranularity() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}
