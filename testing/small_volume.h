#pragma once
// A real file system of a few MiB for tests of a full or read-only disk: a tmpfs mounted at a
// folder in a mount namespace of the calling thread's own, so that only this thread, the threads
// it starts from now on and the programs it starts see it; nothing else on the machine does, and
// a test that dies leaves no mount behind. The thread goes back to its namespace when the object
// goes. Mounting needs the superuser (or CAP_SYS_ADMIN, as in own_mount_namespace.h); where that
// fails, whyNot() says why and the test skips with it.
#include <cstdint>
#include <string>

#include "testing/own_mount_namespace.h"

namespace qn::test {

class SmallVolume {
public:
    // The folder is made when missing.
    SmallVolume(const std::string& folder, uint64_t bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }
    // Mounts it again read-only, as the system does with a disk it found errors on.
    bool makeReadOnly();
    // Writes a file of the given name that takes all the room left.
    bool fill(const std::string& fileName);

private:
    OwnMountNamespace namespace_;  // first made, last gone
    std::string folder_;
    std::string whyNot_;
};

}  // namespace qn::test
