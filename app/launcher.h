#pragma once
// The program from its command line to its exit code: the streaming guest, the self-test, a second
// start handing over to the first, or the launcher with its window, frame loop and orderly shutdown.
#include <string>
#include <vector>

namespace qn {

// args[0] is the program. Returns the process exit code.
int runQuarn(const std::vector<std::string>& args);

// The single-instance lock's name: one launcher per user and data folder.
std::string instanceLockName();

}  // namespace qn
