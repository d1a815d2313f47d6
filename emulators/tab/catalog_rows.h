#pragma once
// The preset rows of the Emulators tab: built-in catalog presets and the user's own presets as one
// list for a search text, drawn as a clickable list by the add-emulator panel and the default launch
// arguments editor; and the normal form of a typed file-type list that both editors save.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/contracts.h"

namespace qn {

struct CatalogEntry;

// One preset as listed.
struct CatalogRow {
    bool isCustom = false;
    int32_t catalogId = 0;                  // 0 for custom rows
    std::string customId;                   // empty for catalog rows
    std::string name;                       // "Emulator — Profile", or the custom preset's title
    std::string arguments;                  // effective launch arguments
    std::string fileTypes;                  // comma-separated
    std::vector<std::string> platformSlugs; // empty for custom rows
    std::string emulatorId;                 // the catalog's program ("retroarch"); empty for custom rows
    std::string emulatorName;               // "RetroArch"; empty for custom rows

    bool operator==(const CatalogRow&) const = default;
};

// The row of a built-in preset with its effective arguments (the user's override, else its own).
CatalogRow catalogRowFromEntry(const CatalogEntry& entry);

// The custom presets whose title or arguments hold the search text, then the catalog presets the
// catalog search finds for it (every preset for a blank text), all in natural order of the
// program's name (a custom preset's own name), each program's presets in catalog order, custom
// rows first among equal names. Reads the settings and the process-wide catalog.
std::vector<CatalogRow> buildCatalogRows(const std::string& search);

// The arguments as a Linux program runs them (linux_presets.h): RetroArch's Windows cores
// (-L "cores/x_libretro.dll") as the bare "x_libretro.so" it loads, Debian's pcsxr without
// "-nogui". The list shows these, as the form does.
std::string linuxRowArguments(const CatalogRow& row);

// Where a row's program is looked for: the folders of PATH, /usr/games, and the Flatpak exports of
// the system and of the user.
std::vector<std::string> programFolders();
// The row's program installed in one of the folders, under its Linux names or Flatpak id, as
// "Browse..." would have recognised it; "" for none (and for custom rows).
std::string installedProgram(const CatalogRow& row, const std::vector<std::string>& folders);

// Whether the arguments look written for a Mac (".dylib", "/Users/", "Application Support", ".app/").
bool hasMacStylePaths(const std::string& arguments);

// Why a row may not work on this computer, as the tooltip of its warning mark: Mac-style paths,
// a RetroArch core that is not installed. Empty when nothing is known against it.
std::string catalogRowWarning(const CatalogRow& row);

// The row list as a bordered, clipped child region of the given (scaled) height. True when a row was
// clicked this frame; the clicked row is copied into clicked. focusFirst: the first row gets the
// navigation focus.
bool drawCatalogRows(const char* id, const std::vector<CatalogRow>& rows, float height, CatalogRow& clicked,
                     bool focusFirst = false) QN_REQUIRES(uiThread);

}  // namespace qn
