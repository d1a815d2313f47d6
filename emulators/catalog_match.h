#pragma once
// Maps a configured emulator back to the catalog preset it most likely came from, and from that
// (or its name) to the platforms and system it plays; recognises emulator executables by the
// catalog's patterns. Everything here may run on any thread and computes its answer afresh.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emulators/catalog.h"

namespace qn {

struct Emulator;
struct Game;

// The platform detected for one configured emulator.
struct EmulatorPlatform {
    std::vector<std::string> platforms;           // platform slugs; empty when only an id is known
    std::optional<int32_t> systemId;
    const CatalogEntry* catalogEntry = nullptr;   // the matched preset, null when none
};

namespace catalog {

// How many of the row's extensions (lower-cased) are in the set; a repeated one counts again.
int extensionScore(const CatalogEntry& entry, const std::set<std::string>& extensions);
// Lower-cased, "{imagepath}" and double quotes removed, trimmed: the form templates compare in.
std::string normalizeArguments(const std::string& arguments);
// The RetroArch core path of a template ("-L "cores/mgba_libretro.dll""), if it names one.
std::optional<std::string> findRetroArchCorePath(const std::string& arguments);

// The preset of the process-wide catalog, or of the given one; null when nothing decides.
const CatalogEntry* entryForEmulator(const Emulator& emulator);
const CatalogEntry* entryForEmulator(const std::vector<CatalogEntry>& catalog, const Emulator& emulator);

// The rows whose executable pattern recognises the file name of the path, in catalog order,
// with every row of a program the name is a Linux name of (linux_programs.h). A name without an
// extension is also tried with ".exe" appended, as the patterns name Windows executables
// ("retroarch" finds the "^retroarch\.exe$" rows), except for programs with no Linux build; an
// AppImage is tried by the name it begins with.
std::vector<const CatalogEntry*> matchExecutable(const std::vector<CatalogEntry>& catalog, const std::string& path);

}  // namespace catalog

// Absent when nothing at all is known about the emulator's platform (or it is null).
std::optional<EmulatorPlatform> emulatorPlatform(const Emulator* emulator);
// The system of a game: its emulator's, a storefront game's PC Windows, else its platform hint's.
std::optional<int32_t> gameSystemId(const Game& game, const Emulator* emulator);

namespace systems {
// The first slug's name, else the system's name, else the empty text.
std::string platformDisplayName(const EmulatorPlatform& platform);
}  // namespace systems

}  // namespace qn
