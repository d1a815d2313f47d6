#pragma once
// A preset's launch template as the program installed on this computer runs it. The catalog
// writes templates for the programs' Windows builds: RetroArch's cores become the core files
// Linux loads (retroarch_cores.h), and a preset whose flags a program's Linux build does not take
// the same way gets that build's own form. Debian's pcsxr (the program of the PCSXR-PGXP preset)
// refuses "-nogui" until its window has configured it once, so on a fresh install the preset
// would never start a game: its form leaves the flag out and the game starts in the program's
// window. Any thread.
#include <string>

namespace qn::catalog {

// The template for the program (an empty path: the Linux build, as the preset list shows it).
// Unchanged for a Windows program (".exe") and for a template the user wrote over the preset's.
std::string linuxPresetTemplate(const std::string& emulatorId, const std::string& launchTemplate,
                                const std::string& program);

}  // namespace qn::catalog
