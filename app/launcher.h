#pragma once
// The program from its command line to its exit code: the streaming guest, the self-test, a second
// start handing over to the first, or the launcher with its window, frame loop and orderly shutdown.
#include <string>
#include <vector>

namespace qn {

// args[0] is the program. Returns the process exit code.
int runQuarn(const std::vector<std::string>& args);

// The start-up message when the library database cannot be opened: the reason, where the file is,
// and what the user can do (the file itself is never changed or replaced).
std::string libraryOpenFailedText(const std::string& libraryFile, const std::string& error);

// The single-instance lock's name: one launcher per user and data folder. The folder is known by
// its device and inode, so every spelling of it (a trailing slash, a link) gives the same name.
std::string instanceLockName();
std::string instanceLockName(const std::string& dataFolder);

}  // namespace qn
