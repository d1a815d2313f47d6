#pragma once
// The calling thread in a mount namespace of its own, whose mounts are all private: a mount made
// there is seen only by this thread, the threads it starts from now on and the programs it starts,
// never spreads back, and goes with the namespace when the test dies. The thread goes back to its
// namespace when the object goes. Needs the superuser (or CAP_SYS_ADMIN): an ordinary user's test
// has it as root of a user namespace of its own, where it runs when its target names it among the
// tests that mount (TEST_MOUNTS, cmake/quarn.cmake). Where that fails, whyNot() says why.
#include <string>

namespace qn::test {

class OwnMountNamespace {
public:
    OwnMountNamespace();
    ~OwnMountNamespace();
    OwnMountNamespace(const OwnMountNamespace&) = delete;
    OwnMountNamespace& operator=(const OwnMountNamespace&) = delete;

    bool entered() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

private:
    std::string whyNot_;
    int previous_ = -1;  // the thread's namespace from before, to go back to
};

}  // namespace qn::test
