// Writing files: complete writes or a failure, and a budget that tests use
// to make the disk fill up at a chosen byte.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/system.h"

namespace {
std::atomic<int64_t> g_budget{-1};
}

void SetWriteBudget(int64_t bytes) { g_budget = bytes; }

bool WriteBudgetTake(uint64_t n) {
    int64_t left = g_budget.load();
    while (left >= 0) {
        if (uint64_t(left) < n) {
            g_budget = 0;
            errno = ENOSPC;
            return false;
        }
        if (g_budget.compare_exchange_weak(left, left - int64_t(n))) return true;
    }
    return true;
}

namespace {

// Writes all n bytes at `offset`, or at the file position when offset is -1.
bool WriteAll(int fd, int64_t offset, const void* data, size_t n) {
    if (!WriteBudgetTake(n)) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t got = offset < 0 ? write(fd, p, n) : pwrite(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        if (offset >= 0) offset += got;
        n -= size_t(got);
    }
    return true;
}

} // namespace

bool FdWriteAll(int fd, const void* data, size_t n) { return WriteAll(fd, -1, data, n); }

bool FdWriteAllAt(int fd, uint64_t offset, const void* data, size_t n) { return WriteAll(fd, int64_t(offset), data, n); }

bool OutFileCreate(OutFile& f, std::string_view path) {
    f.fd = open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    return f.fd >= 0;
}

bool OutFileWrite(OutFile& f, const void* data, size_t n) { return f.fd >= 0 && FdWriteAll(f.fd, data, n); }

bool OutFileClose(OutFile& f) {
    if (f.fd < 0) return false;
    bool ok = close(f.fd) == 0;
    f.fd = -1;
    return ok;
}
