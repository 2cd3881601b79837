// Files given to a later start of the program reach the one that holds the
// single-instance lock through a socket beside the lock: the later start
// sends absolute paths separated by NUL bytes and ends; the holder posts them
// to its window as a drop.  The holder listens on a thread of its own, from
// AcceptHandedFiles until StopAcceptingHandedFiles has joined it; that
// thread only posts, and the socket is set up before it starts and closed
// after it ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/system.h"
#include "platform/ui/ui_internal.h"

namespace {

constexpr size_t kMaxHandedBytes = 1 << 20;
constexpr int kReadTimeoutMs = 2000;

std::thread gAcceptor;
std::atomic<bool> gStopAccepting{false};
int gListenFd = -1;
std::string gSocketPath;

bool SocketAddress(std::string_view name, sockaddr_un& address) {
    std::string folder = InstanceFolder();
    if (folder.empty()) return false;
    std::string path = folder + "/" + std::string(name) + ".files";
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Only a start of the same user may hand files over.
bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

std::string ReadHanded(int fd) {
    std::string bytes;
    char buf[4096];
    while (bytes.size() < kMaxHandedBytes) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kReadTimeoutMs) <= 0) return {};
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0) return {};
        if (n == 0) return bytes;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return {};
}

std::vector<std::string> AbsolutePaths(const std::string& bytes) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start && bytes[start] == '/') paths.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

void TakeOne(int client, WindowId window) {
    if (!PeerIsThisUser(client)) return;
    std::vector<std::string> paths = AbsolutePaths(ReadHanded(client));
    if (!paths.empty()) PostOpenFiles(window, paths);
}

void AcceptLoop(WindowId window) {
    while (!gStopAccepting) {
        pollfd p{gListenFd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int client = accept4(gListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        TakeOne(client, window);
        close(client);
    }
}

// The lock is ours, so a socket left at the name by a start that died is stale.
void RemoveStaleSocket(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path);
}

} // namespace

bool HandFilesToInstance(std::string_view name, const std::vector<std::string>& paths) {
    sockaddr_un address;
    if (paths.empty() || !SocketAddress(name, address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    std::string bytes;
    for (const std::string& path : paths) bytes += path + '\0';
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && WriteAll(fd, bytes);
    close(fd);
    return sent;
}

void AcceptHandedFiles(std::string_view name, WindowId window) {
    sockaddr_un address;
    if (gAcceptor.joinable() || !SocketAddress(name, address)) return;
    RemoveStaleSocket(address.sun_path);
    gListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (gListenFd < 0) return;
    if (bind(gListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(gListenFd, 4) != 0) {
        close(gListenFd);
        gListenFd = -1;
        return;
    }
    gSocketPath = address.sun_path;
    gStopAccepting = false;
    gAcceptor = std::thread(AcceptLoop, window);
}

void StopAcceptingHandedFiles() {
    if (!gAcceptor.joinable()) return;
    gStopAccepting = true;
    gAcceptor.join();
    close(gListenFd);
    gListenFd = -1;
    unlink(gSocketPath.c_str());
}
