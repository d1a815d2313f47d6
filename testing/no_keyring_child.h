#pragma once
// Runs tests of the current test executable in a child process that cannot reach any keyring: its
// session bus address leads nowhere and HOME, TMPDIR and XDG_RUNTIME_DIR point into a fresh
// folder. The child test skips itself unless the flag variable is set, so it only runs there.
#include <string>

#include "testing/temp_dir.h"

namespace qn::test {

class NoKeyringChild {
public:
    NoKeyringChild();

    // Runs the tests the filter names with the flag variable set to "1". True when the child ran
    // exactly one test, passed it and skipped nothing; its output is in log().
    bool run(const std::string& gtestFilter, const std::string& flagVariable);
    const std::string& log() const { return log_; }
    std::string home() const { return root_.file("home"); }

private:
    TempDir root_{"quarn-nokeyring"};
    std::string log_;
};

}  // namespace qn::test
