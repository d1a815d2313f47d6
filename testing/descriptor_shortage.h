#pragma once
// This process out of file descriptors, as a server that many connections reached is: its limit
// lowered to a little above what is open, and the rest taken, until end() or the object goes; the
// limit is then what it was and the descriptors are free again. Whatever this process opens
// meanwhile fails with EMFILE, so a test makes the sockets it needs before.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qn::test {

class DescriptorShortage {
public:
    DescriptorShortage() {
        if (::getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0) return;
        ::close(lowestFree);
        rlimit lowered = before_;
        lowered.rlim_cur = std::min<rlim_t>(before_.rlim_cur, static_cast<rlim_t>(lowestFree) + 64);
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        // Bounded, should the limit not have been lowered.
        for (int i = 0; lowered_ && i < 4096; ++i) {
            const int taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (taken < 0) {
                full_ = errno == EMFILE;
                break;
            }
            taken_.push_back(taken);
        }
    }
    ~DescriptorShortage() { end(); }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

    // The process could open no more when it was made.
    bool full() const { return full_; }
    void end() {
        for (int taken : taken_) ::close(taken);
        taken_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &before_);
        lowered_ = false;
    }

private:
    rlimit before_{};
    bool lowered_ = false;
    bool full_ = false;
    std::vector<int> taken_;
};

}  // namespace qn::test
