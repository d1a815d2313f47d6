#pragma once
// A folder that answers slowly, as a network share or a disk that is waking up does: a FUSE file
// system that shows the files of a real folder, served by a thread of the test, where every
// listing of a folder waits before it answers, until release() or for the delay given. It is
// mounted in a mount namespace of the calling thread's own, so only this thread, the threads it
// starts from now on and the programs it starts see it; a test that dies leaves no mount behind.
// The thread goes back to its namespace when the object goes. Mounting needs the superuser (or
// CAP_SYS_ADMIN, as in own_mount_namespace.h) and /dev/fuse; where that fails, whyNot() says why and
// the test skips with it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "testing/own_mount_namespace.h"

struct fuse;

namespace qn::test {

class SlowFolder {
public:
    // Shows `source` at `mountPoint` (made when missing). Each listing waits `delay`, or until
    // release(): a delay of hours holds every listing until then.
    SlowFolder(std::string source, std::string mountPoint, std::chrono::milliseconds delay);
    ~SlowFolder();
    SlowFolder(const SlowFolder&) = delete;
    SlowFolder& operator=(const SlowFolder&) = delete;

    bool mounted() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }
    const std::string& path() const { return mountPoint_; }

    // Listings asked for so far, whether answered yet or not.
    size_t listingsAsked() const;
    // Waits until at least `count` listings were asked, at most `limit`; false when they were not.
    bool waitForListings(size_t count, std::chrono::milliseconds limit) const;
    // Lets every listing answer at once, those waiting and those to come.
    void release();

    // The file system's own side: a listing begins; counts it and waits as the folder answers.
    void listingBegins();
    const std::string& source() const { return source_; }

private:
    const std::string source_;
    const std::string mountPoint_;
    const std::chrono::milliseconds delay_;
    OwnMountNamespace namespace_;  // made before the mount, gone after it
    std::string whyNot_;
    struct fuse* fuse_ = nullptr;
    std::thread loop_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    size_t asked_ = 0;
    bool released_ = false;
};

}  // namespace qn::test
