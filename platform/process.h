#pragma once
// Starting programs for the user: a program from an argument list, or a desktop entry. Started
// programs run on their own: they are never waited for, share no open files with this process
// and keep running after it ends.
#include <string>
#include <vector>

namespace qn::platform {

// Starts the program with these arguments (the program path itself comes first in its argument
// list), in a session of its own, with the folder as working folder (this process's own when the
// folder is empty) and this process's environment. The exit of the started program is collected
// in the background, so it never lingers as a zombie. 0 when it runs, else the error number.
int spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder);

// A regular file (links followed) that this user may execute.
bool isExecutableFile(const std::string& path);

// Starts the application that a desktop entry (".desktop" file) describes, handing it the files
// as the files it should open. False when the entry cannot be read or its program not started.
bool launchDesktopEntry(const std::string& path, const std::vector<std::string>& files);

}  // namespace qn::platform
