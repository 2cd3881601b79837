// Single-instance lock: an exclusive flock on a file that dies with the process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/system.h"

namespace {
std::string gLockFolder;
}

std::string InstanceFolder() {
    if (!gLockFolder.empty()) return gLockFolder;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg && IsFolder(xdg)) return xdg;
    std::string tmp = "/tmp/zelkamedit-" + std::to_string(getuid());
    mkdir(tmp.c_str(), 0700);
    struct stat st;
    // A folder someone else made there must not decide whether we start.
    if (lstat(tmp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
    return tmp;
}

void SetInstanceLockFolder(std::string_view folder) { gLockFolder = std::string(folder); }

bool AcquireInstanceLock(std::string_view name) {
    std::string folder = InstanceFolder();
    if (folder.empty()) return true;
    std::string path = folder + "/" + std::string(name) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no place for a lock: do not keep the user out
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true; // fd stays open for the life of the process
}
