#pragma once
// One running launcher per data folder. The lock is a lock on the data folder itself, which every
// process that reaches the folder sees, whatever network, user session or sandbox it runs in, and
// which nobody can delete or replace while the folder holds the library; the kernel drops it when
// the process ends however it ends. Beside it the holder keeps a lock on "Quarn.lock" in the
// folder (the file older launchers lock) and listens on a socket with a fixed abstract name,
// through which a second start from the same network reaches it. Whoever holds that name for this
// user has the folder, whatever the locks said: a lock on a file that was deleted or replaced
// meanwhile locks nothing another start can see.
#include <functional>
#include <string>

namespace qn::platform {

struct InstanceLock {
    int fd = -1;         // the socket second starts reach the holder on
    int fileFd = -1;     // the locked lock file
    int folderFd = -1;   // the locked data folder
    // Set when the lock file is something no lock can be taken on (a folder, a link): what it is,
    // for the user, who should remove it. One launcher per folder is kept by the other locks.
    std::string lockFileProblem;
};

enum class InstanceLockResult {
    Acquired,       // this process holds the lock now
    HeldByAnother,  // another process holds it
    Failed,         // no lock could be taken (the folder, the file and the name all refused)
};

// Locks `folder` and `lockFile` in it (made when missing) and takes the socket `name`.
InstanceLockResult acquireInstanceLock(const std::string& name, const std::string& folder,
                                       const std::string& lockFile, InstanceLock& lock);

enum class RaiseAnswer {
    Raised,      // the holder brought its window forward
    NotReached,  // nobody of this user listens on the name here (another network, session or sandbox)
    NoAnswer,    // the holder is here but did not answer in time (busy, or still starting)
};

// From a second start: asks the holder of the lock to bring its window forward and waits up to
// timeoutMs for its answer.
RaiseAnswer askInstanceToRaise(const std::string& name, int timeoutMs);

// In the holder, without blocking: answers every waiting request of a second start by calling
// raise and confirming. Requests from other users are refused. Returns how many were answered.
int serveRaiseRequests(InstanceLock& lock, const std::function<void()>& raise);

void releaseInstanceLock(InstanceLock& lock);

}  // namespace qn::platform
