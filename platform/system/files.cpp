// Files and folders on POSIX paths.
#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/system.h"

namespace {
std::string Z(std::string_view s) { return std::string(s); }
}

std::string CurrentDirectory() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
}

bool CreateFolder(std::string_view path) { return mkdir(Z(path).c_str(), 0755) == 0; }

bool RemoveFolder(std::string_view path) { return rmdir(Z(path).c_str()) == 0; }

bool DeleteFilePath(std::string_view path) {
    struct stat st;
    std::string p = Z(path);
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(p.c_str()) == 0;
}

bool FileExists(std::string_view path) {
    struct stat st;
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
    return Z(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {
int64_t g_freeBytes = -1;
}

void SetFolderFreeBytes(int64_t bytes) { g_freeBytes = bytes; }

int64_t FolderFreeBytes(std::string_view folder) {
    if (g_freeBytes >= 0) return g_freeBytes;
    struct statvfs fs;
    if (statvfs(Z(folder).c_str(), &fs) != 0) return -1;
    return int64_t(uint64_t(fs.f_bavail) * fs.f_frsize);
}

int64_t FileSizeOf(std::string_view path) {
    struct stat st;
    if (stat(Z(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

namespace {
bool CopyFileContents(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    OutFile out;
    out.fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = out.fd >= 0;
    std::vector<char> buf(1 << 20);
    while (ok) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = OutFileWrite(out, buf.data(), size_t(n));
    }
    close(in);
    if (!OutFileClose(out)) ok = false;
    if (!ok) unlink(to.c_str());
    return ok;
}
}

bool MoveFileCopyAllowed(std::string_view from, std::string_view to) {
    std::string src = Z(from), dst = Z(to);
    if (!FileExists(src)) return false;
    // Like the move it stands for, it never replaces a file that exists.
    int moved = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL && !FileExists(dst)) moved = rename(src.c_str(), dst.c_str());
    if (moved == 0) return true;
    if (errno != EXDEV || !CopyFileContents(src, dst)) return false;
    unlink(src.c_str());
    return true;
}
