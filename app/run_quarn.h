#pragma once
// The program from its command line to its exit code: the streaming guest, the self-test, a second
// start handing over to the first, or the launcher with its window, frame loop and orderly shutdown.
#include <cstddef>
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

// A message box of the desktop's shows each line of its text whole, however wide: the text with its
// paragraphs broken into lines of at most `columns` characters (a longer word, such as a path, on a
// line of its own).
std::string messageBoxLines(const std::string& text, size_t columns = 76);
// What a second start on a data folder that a running Quarn holds shows, when that one could not be
// asked to bring its window forward: `reached` when it is in this session but did not answer.
std::string alreadyRunningText(const std::string& folder, bool reached);
// How long a second start waits for the running one to bring its window forward: it answers from
// its frame loop, which a launcher still starting has not begun.
inline constexpr int kRaiseAnswerWaitMs = 15000;
// The lock file is something no lock can be taken on (`what`: "a folder", "a link").
std::string lockFileProblemText(const std::string& lockFile, const std::string& what);

// The single-instance lock's name: the socket through which a second start reaches the launcher of
// its user and data folder. The folder is known by its device and inode, so every spelling of it
// (a trailing slash, a link) gives the same name.
std::string instanceLockName();
std::string instanceLockName(const std::string& dataFolder);
// The file in the data folder whose lock is the lock: one launcher per data folder, wherever it
// is started from.
inline constexpr const char* kInstanceLockFile = "Quarn.lock";

}  // namespace qn
