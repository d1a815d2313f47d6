#pragma once
// Every test executable talks to the one keyring daemon that scripts/test starts, and ctest runs
// them side by side. Tests that write secrets under fixed service and key names (the metadata
// logins, store tokens, server passwords) hold this lock for their whole run, so they take turns.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qn::test {

class KeyringLock {
public:
    KeyringLock() {
        std::string path = (std::filesystem::temp_directory_path() / "quarn-test-keyring.lock").string();
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~KeyringLock() {
        if (fd_ >= 0) close(fd_);
    }
    KeyringLock(const KeyringLock&) = delete;
    KeyringLock& operator=(const KeyringLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace qn::test
