#pragma once
// One running launcher per data folder. The lock is a lock on a file in the data folder itself,
// which every process that reaches the folder sees, whatever network, user session or sandbox it
// runs in; the kernel drops it when the process ends however it ends. Beside it the holder
// listens on a socket with a fixed abstract name, through which a second start from the same
// network reaches it (a second start from another network cannot, and only says so).
#include <functional>
#include <string>

namespace qn::platform {

struct InstanceLock {
    int fd = -1;      // the socket second starts reach the holder on
    int fileFd = -1;  // the locked file
};

enum class InstanceLockResult {
    Acquired,       // this process holds the lock now
    HeldByAnother,  // another process holds it
    Failed,         // no lock could be taken (the file cannot be opened, nor the name held)
};

// Locks `lockFile` (made when missing) and takes the socket `name`. Without the file, the name
// alone is the lock, as far as the network the process runs in reaches.
InstanceLockResult acquireInstanceLock(const std::string& name, const std::string& lockFile, InstanceLock& lock);

// From a second start: asks the holder of the lock to bring its window forward and waits up to
// timeoutMs for its answer. True when it confirmed.
bool askInstanceToRaise(const std::string& name, int timeoutMs);

// In the holder, without blocking: answers every waiting request of a second start by calling
// raise and confirming. Requests from other users are refused. Returns how many were answered.
int serveRaiseRequests(InstanceLock& lock, const std::function<void()>& raise);

void releaseInstanceLock(InstanceLock& lock);

}  // namespace qn::platform
