#pragma once
// For tests that need a locale the machine may not have generated: compiles one from the system's
// locale sources into a folder of the test's own, which LOCPATH then points the C library at.
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace qn::test {

// Compiles the locale source (such as "de_DE") with the character set into folder/<name>, where
// name is "<source>.<charset>"; true when localedef made it.
inline bool compileLocale(const std::string& folder, const std::string& source, const std::string& charset) {
    const std::string target = folder + "/" + source + "." + charset;
    const char* const argv[] = {"localedef", "-i", source.c_str(), "-f", charset.c_str(), target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qn::test
