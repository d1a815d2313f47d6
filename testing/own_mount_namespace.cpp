#include "testing/own_mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qn::test {

OwnMountNamespace::OwnMountNamespace() {
    const auto failed = [this](const char* step) { whyNot_ = std::string(step) + ": " + std::strerror(errno); };
    previous_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (previous_ < 0) {
        failed("no mount namespace to come back to");
    } else if (::unshare(CLONE_NEWNS) != 0) {
        failed("cannot make a mount namespace");
        // An ordinary user's test may in the user namespace it runs in when its target names it
        // among the tests that mount.
        if (::geteuid() != 0) whyNot_ += " (an ordinary user's test that mounts is named in its target's TEST_MOUNTS)";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Private all the way down: a mount made here must not spread to the namespace it came from.
        failed("cannot make mounts private");
    }
}

OwnMountNamespace::~OwnMountNamespace() {
    if (previous_ >= 0) {
        ::setns(previous_, CLONE_NEWNS);
        ::close(previous_);
    }
}

}  // namespace qn::test
