// Writing files: complete writes or a failure, and a budget that tests use
// to make the disk fill up at a chosen byte.  Outputs appear whole or not
// at all: written unnamed (or under a hidden temporary name), put on the
// disk, then linked under their name.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

namespace {

constexpr std::string_view kTempPrefix = ".ZelkamEdit-";
constexpr std::string_view kTempSuffix = ".part";
constexpr size_t kTempDigits = 16;
std::atomic<bool> g_named{false};

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TempName(const std::string& folder) {
    static std::atomic<uint64_t> counter{0};
    uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    uint64_t v = (uint64_t(getpid()) << 40) ^ now ^ (++counter * 0x9E3779B97F4A7C15ull);
    char hex[kTempDigits + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
    return folder + "/" + std::string(kTempPrefix) + hex + std::string(kTempSuffix);
}

bool IsTempName(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
    if (name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return false;
    for (char c : name.substr(kTempPrefix.size(), kTempDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool SameFile(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A hidden name in the folder, locked while it is written so that the sweep
// of another process leaves it alone.  One swept away before it was locked
// is not ours any more: another name is taken.
int CreateNamedTemporary(const std::string& folder, std::string& temp) {
    for (int tries = 0; tries < 100; ++tries) {
        temp = TempName(folder);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        if (flock(fd, LOCK_EX) == 0 && SameFile(fd, temp)) return fd;
        close(fd);
    }
    LogSystemFailure("open", temp);
    temp.clear();
    return -1;
}

// The unnamed file linked under `to`; EEXIST when the name is taken.
bool LinkUnnamed(int fd, const std::string& to) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // Without /proc; this way needs a privilege most users lack.
    return linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
}

// Puts a file's data (O_NOFOLLOW) or a folder's entries (O_DIRECTORY) on the disk.
bool Synced(const std::string& path, int kind) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | kind);
    if (fd < 0) {
        LogSystemFailure("open", path);
        return false;
    }
    bool ok = fsync(fd) == 0;
    if (!ok) LogSystemFailure("fsync", path);
    close(fd);
    return ok;
}

// Renames without replacing; EEXIST when the name is taken.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second name, then the first goes.
    if (link(from.c_str(), to.c_str()) == 0) {
        if (unlink(from.c_str()) != 0) LogSystemFailure("unlink", from);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // Nor links (FAT): the name is checked just before.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

void SetNamedTemporaries(bool on) { g_named = on; }

bool OutFileCreate(OutFile& f, std::string_view path) {
    f = OutFile{};
    f.path = std::string(path);
    struct stat st;
    if (lstat(f.path.c_str(), &st) == 0) {
        errno = EEXIST;
        LogSystemFailure("open", f.path);
        return false;
    }
    const std::string folder = FolderOf(f.path);
    if (!g_named) f.fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (f.fd < 0) f.fd = CreateNamedTemporary(folder, f.temp);
    return f.fd >= 0;
}

bool OutFileWrite(OutFile& f, const void* data, size_t n) {
    if (f.fd < 0) return false;
    if (FdWriteAll(f.fd, data, n)) return true;
    LogSystemFailure("write", f.path);
    return false;
}

void OutFileAbandon(OutFile& f) {
    if (f.fd < 0) return;
    if (!f.temp.empty() && SameFile(f.fd, f.temp) && unlink(f.temp.c_str()) != 0) LogSystemFailure("unlink", f.temp);
    close(f.fd);
    f.fd = -1;
}

bool OutFileCommit(OutFile& f) {
    if (f.fd < 0) return false;
    if (fsync(f.fd) != 0) {
        LogSystemFailure("fsync", f.path);
        OutFileAbandon(f);
        return false;
    }
    bool linked = f.temp.empty() ? LinkUnnamed(f.fd, f.path) : PlaceWithoutReplacing(f.temp, f.path);
    if (!linked) {
        LogSystemFailure(f.temp.empty() ? "linkat" : "rename", f.path);
        OutFileAbandon(f);
        return false;
    }
    f.temp.clear();
    bool ok = Synced(FolderOf(f.path), O_DIRECTORY);
    // The file is under its name: a failure now takes back what this commit put there.
    if (!ok && SameFile(f.fd, f.path) && unlink(f.path.c_str()) != 0) LogSystemFailure("unlink", f.path);
    if (close(f.fd) != 0) {
        LogSystemFailure("close", f.path);
        ok = false;
    }
    f.fd = -1;
    return ok;
}

void RemoveAbandonedOutputs(std::string_view folder) {
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) return;
    for (const std::string& name : names) {
        if (!IsTempName(name)) continue;
        std::string path = std::string(folder) + "/" + name;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        bool idle = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (idle && SameFile(fd, path) && unlink(path.c_str()) != 0) LogSystemFailure("unlink", path);
        close(fd);
    }
}

namespace {

bool CopyFileContents(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        LogSystemFailure("open", from);
        return false;
    }
    OutFile out;
    bool ok = OutFileCreate(out, to);
    std::vector<char> buf(1 << 20);
    while (ok) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) LogSystemFailure("read", from);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = OutFileWrite(out, buf.data(), size_t(n));
    }
    close(in);
    if (!ok) {
        OutFileAbandon(out);
        return false;
    }
    return OutFileCommit(out);
}

} // namespace

bool MoveFileCopyAllowed(std::string_view from, std::string_view to) {
    std::string src(from), dst(to);
    // The file is on the disk before its name moves, and the name before success.
    if (!FileExists(src) || !Synced(src, O_NOFOLLOW)) return false;
    if (PlaceWithoutReplacing(src, dst)) {
        if (Synced(FolderOf(dst), O_DIRECTORY)) return true;
        // Not on the disk under its new name: it goes back, and the move failed.
        if (!PlaceWithoutReplacing(dst, src)) LogSystemFailure("rename", src);
        return false;
    }
    if (errno != EXDEV) {
        LogSystemFailure("rename", dst);
        return false;
    }
    if (!CopyFileContents(src, dst)) return false;
    // The copy has arrived; a source left behind is a working file the clean-up meets again.
    if (unlink(src.c_str()) != 0) LogSystemFailure("unlink", src);
    return true;
}
