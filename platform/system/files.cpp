// Files and folders on POSIX paths.
#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace {
// The system calls need a terminated string, which a string_view does not promise; the temporary
// copy lives until the call returns.
std::string Z(std::string_view s) { return std::string(s); }
}

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    // Fails when the path does not fit in PATH_MAX bytes or the directory was removed; the caller
    // then gets an empty string.
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
}

bool CreateFolder(std::string_view path) { return mkdir(Z(path).c_str(), 0755) == 0; }

bool RemoveFolder(std::string_view path) { return rmdir(Z(path).c_str()) == 0; }

bool DeleteFilePath(std::string_view path) {
    struct stat st;
    std::string p = Z(path);
    // lstat judges the name itself, so a link to a folder can still be removed. A missing name
    // fails without a log line.
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (unlink(p.c_str()) == 0) return true;
    LogSystemFailure("unlink", p);
    return false;
}

bool FileIdOf(std::string_view path, FileId& id) {
    struct stat st;
    if (lstat(Z(path).c_str(), &st) != 0) return false;
    id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

bool DeleteFileIfSame(std::string_view path, const FileId& id) {
    FileId now;
    // Inode numbers are unique only within one device, so both must match.
    if (!FileIdOf(path, now) || now.device != id.device || now.inode != id.inode) return false;
    return DeleteFilePath(path);
}

void LogSystemFailure(std::string_view call, std::string_view path) {
    // Printing may change errno, so it is read first and put back for callers that test it
    // afterwards.
    const int saved = errno;
    std::fprintf(stderr, "zelkamedit: %s %s: %s\n", Z(call).c_str(), Z(path).c_str(), std::strerror(saved));
    errno = saved;
}

bool FileExists(std::string_view path) {
    struct stat st;
    // stat follows links: a dangling link counts as missing here, though IsSymbolicLink still
    // reports it.
    return stat(Z(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(std::string_view path) {
    struct stat st;
    return stat(Z(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymbolicLink(std::string_view path) {
    struct stat st;
    return lstat(Z(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ListFolder(std::string_view path, std::vector<std::string>& names) {
    // Cleared before opening, so a failed listing leaves no old names behind.
    names.clear();
    DIR* dir = opendir(Z(path).c_str());
    if (!dir) return false;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    return true;
}

std::string PathFindFileName(std::string_view path) {
    size_t slash = path.rfind('/');
    // A path ending in a slash gives an empty name: "a/b/" yields "".
    return Z(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {
int64_t g_freeBytes = -1;
}

void SetFolderFreeBytes(int64_t bytes) { g_freeBytes = bytes; }

int64_t FolderFreeBytes(std::string_view folder) {
    // Zero is a valid override, meaning a full disk; only negative values ask the file system.
    if (g_freeBytes >= 0) return g_freeBytes;
    struct statvfs fs;
    if (statvfs(Z(folder).c_str(), &fs) != 0) return -1;
    // Blocks open to unprivileged users times the fragment size, widened first: 1000 blocks of
    // 4096 give 4096000 bytes.
    return int64_t(uint64_t(fs.f_bavail) * fs.f_frsize);
}

int64_t FileSizeOf(std::string_view path) {
    struct stat st;
    if (stat(Z(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return int64_t(st.st_size);
}
