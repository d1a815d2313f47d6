#pragma once
// One running launcher per user and data folder. The lock is a listening socket with a fixed
// abstract name: holding the name is holding the lock, the kernel drops it when the process ends
// however it ends, and a second start uses the same name to reach the first.
#include <functional>
#include <string>

namespace qn::platform {

struct InstanceLock {
    int fd = -1;
};

enum class InstanceLockResult {
    Acquired,       // this process holds the lock now
    HeldByAnother,  // another process of this user holds it
    Failed,         // no lock could be taken (no sockets, or the name is held by another user)
};

InstanceLockResult acquireInstanceLock(const std::string& name, InstanceLock& lock);

// From a second start: asks the holder of the lock to bring its window forward and waits up to
// timeoutMs for its answer. True when it confirmed.
bool askInstanceToRaise(const std::string& name, int timeoutMs);

// In the holder, without blocking: answers every waiting request of a second start by calling
// raise and confirming. Requests from other users are refused. Returns how many were answered.
int serveRaiseRequests(InstanceLock& lock, const std::function<void()>& raise);

void releaseInstanceLock(InstanceLock& lock);

}  // namespace qn::platform
