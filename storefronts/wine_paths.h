#pragma once
// Windows paths that the Windows store clients running in a Wine prefix wrote ("C:\Games\Foo")
// turned into the Linux paths they name, the way Wine itself finds them.
#include <string>

namespace qn::storefronts {

// "X:\a\b" (either separator) goes through the prefix's drive link "dosdevices/x:" (drive C also
// through "drive_c" when the link is missing), resolved to the folder it names. As on Windows, ".."
// never climbs above the drive, and a part whose case differs from the file's is found as Wine
// finds it. "" when the path names no drive of the prefix (no drive letter, a network path, a
// drive without a link).
std::string winePath(const std::string& prefix, const std::string& windowsPath);

}  // namespace qn::storefronts
