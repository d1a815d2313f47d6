#include "testing/small_volume.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qn::test {

SmallVolume::SmallVolume(const std::string& folder, uint64_t bytes) : folder_(folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto failed = [this](const char* step) { whyNot_ = std::string(step) + ": " + std::strerror(errno); };
    ownNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (ownNamespace_ < 0) {
        failed("no mount namespace to come back to");
    } else if (::unshare(CLONE_NEWNS) != 0) {
        failed("cannot make a mount namespace");
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Private all the way down: a mount made here must not spread to the namespace it came from.
        failed("cannot make mounts private");
    } else if (::mount("quarn-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failed("cannot mount a tmpfs");
    }
}

SmallVolume::~SmallVolume() {
    if (mounted()) ::umount2(folder_.c_str(), MNT_DETACH);
    if (ownNamespace_ >= 0) {
        ::setns(ownNamespace_, CLONE_NEWNS);
        ::close(ownNamespace_);
    }
}

bool SmallVolume::makeReadOnly() {
    return mounted() && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                                nullptr) == 0;
}

bool SmallVolume::fill(const std::string& fileName) {
    const std::string path = folder_ + "/" + fileName;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return false;
    const std::vector<char> block(1 << 16, 'f');
    ssize_t n = 0;
    while ((n = ::write(file, block.data(), block.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    ::close(file);
    return full;
}

}  // namespace qn::test
