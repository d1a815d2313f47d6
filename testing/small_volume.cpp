/*
 * Mounts a tmpfs of a given size and brings it to the read-only or full state. An empty whyNot_
 * stands for a successful mount, and the destructor unmounts only then.
 */
#include "testing/small_volume.h"

#include <fcntl.h>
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
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (!namespace_.entered()) {
        whyNot_ = namespace_.whyNot();
    } else if (::mount("quarn-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        whyNot_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
}

SmallVolume::~SmallVolume() {
    if (mounted()) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallVolume::makeReadOnly() {
    // A remount replaces the flags, so the two from the first mount are given again.
    return mounted() && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                                nullptr) == 0;
}

bool SmallVolume::fill(const std::string& fileName) {
    const std::string path = folder_ + "/" + fileName;
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return false;
    const std::vector<char> block(1 << 16, 'f');
    ssize_t n = 0;
    // A write may be short: with 100 KiB left, 64 go in, then 36, and the next one fails with
    // ENOSPC, the one ending that counts as full.
    while ((n = ::write(file, block.data(), block.size())) > 0) {
    }
    const bool full = n < 0 && errno == ENOSPC;
    ::close(file);
    return full;
}

}  // namespace qn::test
