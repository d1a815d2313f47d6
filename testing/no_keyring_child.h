#pragma once
// Runs one test of the running test executable again in a child process whose session bus
// address leads nowhere, so no keyring can be reached: how a feature behaves on a machine
// without one. HOME, TMPDIR and the XDG folders of the child lie inside the given folder; the
// child sees the flag variable set to "1" (its test skips itself without it).
#include <string>

namespace qn::test {

struct ChildRun {
    bool passed = false;  // exited 0 with exactly that one test passed and none skipped
    std::string output;   // everything the child wrote
};

ChildRun runTestWithoutKeyring(const std::string& testName, const std::string& flag, const std::string& root);

}  // namespace qn::test
