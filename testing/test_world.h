#pragma once
// Whether this process runs in a world of its own (testing/test_world.sh): a network, process and
// mount namespace whose X sockets are the world's own. An X server started there takes no lock
// file: the lock files of /tmp are shared with other worlds and the machine, and a lock that names
// a process this world cannot see would be taken for a stale one and removed.
#include <cstdlib>
#include <cstring>

namespace qn::test {

inline bool inTestWorld() {
    const char* world = std::getenv("QUARN_TEST_WORLD");
    return world != nullptr && std::strcmp(world, "1") == 0;
}

}  // namespace qn::test
