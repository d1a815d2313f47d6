#pragma once
// Tests that write secrets under fixed service and key names (the metadata logins, store tokens,
// server passwords) must not share a keyring with another such test at the same time. They hold
// a KeyringLock for their whole run.
//
// scripts/test starts a keyring for each test it runs at once, each on a session bus of its own,
// and names their folders in QUARN_TEST_KEYRINGS (separated by spaces; each holds the bus's
// "address" and a "lock" file). The lock takes a keyring no other test holds and points this
// process's session bus, and so every child it starts, at it: such tests run side by side. It must
// be taken before anything in the process talks to the session bus, which is bound once and kept.
// Without that variable (a test program run by hand) there is the one keyring of the session, and
// the tests take turns on a lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qn::test {

class KeyringLock {
public:
    KeyringLock() {
        const char* pool = std::getenv("QUARN_TEST_KEYRINGS");
        std::vector<std::string> folders;
        if (pool != nullptr) {
            std::istringstream words(pool);
            for (std::string folder; words >> folder;) folders.push_back(folder);
        }
        if (folders.empty()) {
            const std::string path = (std::filesystem::temp_directory_path() / "quarn-test-keyring.lock").string();
            fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ >= 0) flock(fd_, LOCK_EX);
            return;
        }
        // A free one if there is one; else (more tests than keyrings) wait for one of them.
        for (int pass = 0; pass < 2 && fd_ < 0; ++pass) {
            for (size_t i = 0; i < folders.size() && fd_ < 0; ++i) {
                const std::string& folder = folders[(i + static_cast<size_t>(getpid())) % folders.size()];
                const int fd = open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0) continue;
                if (flock(fd, pass == 0 ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) {
                    fd_ = fd;
                    std::ifstream file(folder + "/address");
                    std::string address;
                    if (std::getline(file, address) && !address.empty()) {
                        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
                    }
                } else {
                    close(fd);
                }
            }
        }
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
