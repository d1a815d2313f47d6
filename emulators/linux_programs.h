#pragma once
// The names the catalog's emulator programs go by on Linux. The catalog recognises Windows
// executables ("^mGBA\.exe$"); on Linux the same programs are installed under names of their own
// (Debian's "mgba-qt", "dolphin-emu-nogui"), as Flatpak ids ("org.libretro.RetroArch") or as
// AppImages, and some programs have no Linux build at all. Constant data; any thread.
#include <string>
#include <vector>

namespace qn::catalog {

// The emulator ids of the programs a file name is a Linux name of: an installed program's name
// or a Flatpak id, compared ignoring ASCII letter case. Empty when it names none.
std::vector<std::string> programsNamed(const std::string& fileName);

// The Linux names and Flatpak ids of a program, as its search words and where its installed
// program is looked for, the build with a window first; empty when it has none beyond its
// catalog names.
const std::vector<std::string>& linuxNames(const std::string& emulatorId);

// A program with no Linux build: only a Windows executable can be it.
bool isWindowsOnly(const std::string& emulatorId);

// The word an AppImage's file name begins with ("RetroArch" for "RetroArch-Linux-x86_64.AppImage");
// empty for a file that is not an AppImage.
std::string appImageProgramName(const std::string& fileName);

}  // namespace qn::catalog
