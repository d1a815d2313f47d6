#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qn::platform {
namespace {

constexpr char kRequest[] = "raise\n";
constexpr char kAnswer[] = "raised\n";

// An abstract socket address: a leading NUL, then the name (no file on disk).
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == getuid();
}

// Reads until a newline arrives, the peer closes or the time is up.
std::string readLine(int fd, int timeoutMs) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char c;
    while (line.size() < 64) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t n = recv(fd, &c, 1, 0);
        if (n <= 0) break;
        line += c;
        if (c == '\n') break;
    }
    return line;
}

void sendAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = send(fd, text, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

InstanceLockResult acquireInstanceLock(const std::string& name, const std::string& lockFile, InstanceLock& lock) {
    // Another user's launcher on a shared folder made the file: it still locks for reading.
    int file = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0 && errno == EACCES) file = open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file >= 0) {
        int locked = 0;
        do {
            locked = flock(file, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const bool held = errno == EWOULDBLOCK;
            close(file);
            // A file system that refuses locks leaves the name as the lock.
            if (held) return InstanceLockResult::HeldByAnother;
            file = -1;
        }
    }

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    socklen_t length = abstractAddress(name, address);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
        lock.fd = fd;
        lock.fileFd = file;
        return InstanceLockResult::Acquired;
    }
    const bool inUse = fd >= 0 && errno == EADDRINUSE;
    if (fd >= 0) close(fd);
    if (file >= 0) {
        // The folder is ours; the name is someone else's (a launcher of another folder whose name
        // it shares, or a squatter): this launcher runs without answering second starts.
        lock.fileFd = file;
        return InstanceLockResult::Acquired;
    }
    if (!inUse) return InstanceLockResult::Failed;

    // The name is taken: make sure it is this user's launcher and not someone else's squatter.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return InstanceLockResult::Failed;
    bool ours = connect(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 && peerIsThisUser(probe);
    close(probe);
    return ours ? InstanceLockResult::HeldByAnother : InstanceLockResult::Failed;
}

bool askInstanceToRaise(const std::string& name, int timeoutMs) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address;
    socklen_t length = abstractAddress(name, address);
    bool confirmed = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && peerIsThisUser(fd)) {
        sendAll(fd, kRequest);
        confirmed = readLine(fd, timeoutMs) == kAnswer;
    }
    close(fd);
    return confirmed;
}

int serveRaiseRequests(InstanceLock& lock, const std::function<void()>& raise) {
    if (lock.fd < 0) return 0;
    int answered = 0;
    for (;;) {
        int client = accept4(lock.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            break;  // nothing waiting (EAGAIN) or a transient failure: try again next frame
        }
        // A second start writes its request right after connecting; a silent peer costs little.
        if (peerIsThisUser(client) && readLine(client, 250) == kRequest) {
            if (raise) raise();
            sendAll(client, kAnswer);
            ++answered;
        }
        close(client);
    }
    return answered;
}

void releaseInstanceLock(InstanceLock& lock) {
    if (lock.fd >= 0) close(lock.fd);
    if (lock.fileFd >= 0) close(lock.fileFd);
    lock.fd = -1;
    lock.fileFd = -1;
}

}  // namespace qn::platform
