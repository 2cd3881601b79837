// Files and folders on POSIX paths.
#include <dirent.h>
#include <sys/stat.h>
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
