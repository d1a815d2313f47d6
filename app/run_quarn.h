#pragma once
// The program from its command line to its exit code: the streaming guest, the self-test, a second
// start handing over to the first, or the launcher with its window, frame loop and orderly shutdown.
#include <string>

#include "app/command_line.h"
#include "library/model/library_errors.h"
#include "platform/files.h"

namespace qn {

// The command line as main read it (neither "--help" nor an unknown option). Returns the process
// exit code.
int runQuarn(const CommandLine& line);

// The start-up message when the library database cannot be opened: the reason in plain words,
// where the file is, what the user can do (the file itself is never changed or replaced), and
// SQLite's own words last. When its folder takes no writes (a read-only file system, a full disk,
// no permission) that is the cause to mend, and the library is not to be moved aside.
std::string libraryOpenFailedText(const std::string& libraryFile, const LibraryError& error,
                                  platform::WriteProblem folderProblem);

// The single-instance lock's name: the socket through which a second start reaches the launcher of
// its user and data folder. The folder is known by its device and inode, so every spelling of it
// (a trailing slash, a link) gives the same name.
std::string instanceLockName();
std::string instanceLockName(const std::string& dataFolder);
// The file in the data folder whose lock is the lock: one launcher per data folder, wherever it
// is started from.
inline constexpr const char* kInstanceLockFile = "Quarn.lock";

}  // namespace qn
