#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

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

// Takes an exclusive lock on the open file without waiting: 0, or the errno of the refusal.
int lockNow(int fd) {
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

// What the lock file is when it is not a plain file: "a folder", "a link", ...; "" otherwise.
std::string notAPlainFile(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return "";
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (S_ISLNK(status.st_mode)) return "a link";
    return "not a plain file";
}

// Whether a process of this user listens on the name (in this network).
bool nameHeldByThisUser(const sockaddr_un& address, socklen_t length) {
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool ours = connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 && peerIsThisUser(probe);
    close(probe);
    return ours;
}

}  // namespace

InstanceLockResult acquireInstanceLock(const std::string& name, const std::string& folder,
                                       const std::string& lockFile, InstanceLock& lock) {
    lock = InstanceLock{};
    const auto heldByAnother = [&lock] {
        releaseInstanceLock(lock);
        return InstanceLockResult::HeldByAnother;
    };
    // The folder itself: a file system that refuses locks on folders leaves the others.
    lock.folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.folderFd >= 0) {
        const int refused = lockNow(lock.folderFd);
        if (refused == EWOULDBLOCK) return heldByAnother();
        if (refused != 0) {
            close(lock.folderFd);
            lock.folderFd = -1;
        }
    }

    // The file older launchers lock. Never followed through a link: in a folder another user can
    // write to, a link would have it made or locked elsewhere.
    lock.lockFileProblem = notAPlainFile(lockFile);
    if (lock.lockFileProblem.empty()) {
        // Another user's launcher on a shared folder made the file: it still locks for reading.
        lock.fileFd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock.fileFd < 0 && errno == EACCES) lock.fileFd = open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lock.fileFd < 0 && (errno == ELOOP || errno == EISDIR)) lock.lockFileProblem = notAPlainFile(lockFile);
    }
    if (lock.fileFd >= 0) {
        const int refused = lockNow(lock.fileFd);
        if (refused == EWOULDBLOCK) return heldByAnother();
        if (refused != 0) {
            // A file system that refuses locks leaves the folder and the name as the lock.
            close(lock.fileFd);
            lock.fileFd = -1;
        }
    }

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
        lock.fd = fd;
        return InstanceLockResult::Acquired;
    }
    const bool inUse = fd >= 0 && errno == EADDRINUSE;
    if (fd >= 0) close(fd);
    // The name is the folder's, for this user: a launcher of this user holds it, so the folder is
    // its own even where its lock file was deleted or replaced meanwhile.
    if (inUse && nameHeldByThisUser(address, length)) return heldByAnother();
    // Someone else's squatter on the name, or no socket at all: the locks are the guard, and this
    // launcher runs without answering second starts.
    if (lock.folderFd >= 0 || lock.fileFd >= 0) return InstanceLockResult::Acquired;
    releaseInstanceLock(lock);
    return InstanceLockResult::Failed;
}

RaiseAnswer askInstanceToRaise(const std::string& name, int timeoutMs) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return RaiseAnswer::NotReached;
    sockaddr_un address;
    socklen_t length = abstractAddress(name, address);
    RaiseAnswer answer = RaiseAnswer::NotReached;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && peerIsThisUser(fd)) {
        sendAll(fd, kRequest);
        answer = readLine(fd, timeoutMs) == kAnswer ? RaiseAnswer::Raised : RaiseAnswer::NoAnswer;
    }
    close(fd);
    return answer;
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
    for (int* fd : {&lock.fd, &lock.fileFd, &lock.folderFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

}  // namespace qn::platform
