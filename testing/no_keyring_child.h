#pragma once
// Runs tests of the current test executable in a child process without a usable keyring, and with
// HOME, TMPDIR and XDG_RUNTIME_DIR in a fresh folder. Unreachable: its session bus address leads
// nowhere. Unusable: a session bus of its own with a keyring daemon that answers but has no keyring
// to keep secrets in (and no display to ask the user for one). The child test skips itself unless
// the flag variable is set, so it only runs there.
#include <string>

#include "testing/temp_dir.h"

namespace qn::test {

enum class ChildKeyring { Unreachable, Unusable };

class NoKeyringChild {
public:
    explicit NoKeyringChild(ChildKeyring keyring = ChildKeyring::Unreachable);

    // Runs the tests the filter names with the flag variable set to "1". True when the child ran
    // exactly one test, passed it and skipped nothing; its output is in log().
    bool run(const std::string& gtestFilter, const std::string& flagVariable);
    const std::string& log() const { return log_; }
    std::string home() const { return root_.file("home"); }

private:
    ChildKeyring keyring_;
    TempDir root_{"quarn-nokeyring"};
    std::string log_;
};

}  // namespace qn::test
