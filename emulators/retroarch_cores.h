#pragma once
// RetroArch cores on Linux. The catalog's RetroArch presets name Windows cores
// (-L "cores/mgba_libretro.dll"); RetroArch on Linux loads "mgba_libretro.so", and looks a bare
// core file name up in its own core folder. These functions give a template that form where it
// meets a Linux program, and tell whether a core is installed in a folder RetroArch looks in.
// Any thread.
#include <string>
#include <vector>

namespace qn::retroarch {

// The template with each "-L" core of the form [cores/]<name>_libretro.dll written as the bare
// <name>_libretro.so (quotes kept as they were). Unchanged for a Windows program (".exe"), which
// loads Windows cores, and for every other "-L" value, such as a full path.
std::string linuxCoreTemplate(const std::string& launchTemplate, const std::string& program);

// Where installed cores are: Debian's folder, the user's own, and the folder RetroArch's
// configuration names (libretro_directory), in that order, each once. Read again at most every
// 2 seconds.
std::vector<std::string> coreFolders();

// For arguments that load a RetroArch core found in none of the core folders: what the user can
// do about it, naming the Debian package that has the core, else the folder to put it in. Empty
// when the core is installed or the arguments load no core.
std::string missingCoreAdvice(const std::string& arguments);

// The Debian package with the core ("mgba_libretro.so" -> "libretro-mgba"); empty when Debian
// has none.
std::string debianCorePackage(const std::string& coreFile);

}  // namespace qn::retroarch
