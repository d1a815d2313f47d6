#pragma once
// What counts as a game in a game folder: the file types of an emulator, PS3 mode, the launch
// file of a game kept as a folder, and PlayStation 3 game folders with EBOOT.BIN and PARAM.SFO.
// Sidecar files are in sidecar_files.h, the PARAM.SFO reader in param_sfo.h.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/model/emulator.h"

namespace qn::scanner {

// Extensions are lower case, without the dot, as fileExtension returns them.
const std::set<std::string>& defaultRomExtensions();  // an emulator without file types
const std::set<std::string>& ps3DefaultExtensions();  // "iso"
const std::vector<std::string>& launchPriority();     // index = rank, lower launches first
const std::set<std::string>& trackExtensions();       // tracks and data of a disc image
const std::set<std::string>& sheetExtensions();       // cue sheets and playlists
const std::vector<std::string>& ebootPaths();         // tried in order, relative to a folder
const std::vector<std::string>& paramSfoPaths();

// The rank of an extension in launchPriority; 46 for one that is not listed.
int launchRank(const std::string& extension);

// An emulator of PlayStation 3 games: its name says "rpcs3" or "ps3", or its program is rpcs3.
bool isPs3Mode(const Emulator& emulator);
// Its own file types; else "iso" in PS3 mode, the default table otherwise.
std::set<std::string> extensionSet(const Emulator& emulator);

// The file that starts a game kept as a folder: the best-ranked fitting extension, then a stem
// equal to the folder's name (case ignored), then the smaller lower-cased name; among equal
// ones the earlier. Empty when no name has an extension of the set.
std::string chooseLaunchFile(const std::string& folderName, const std::vector<std::string>& fileNames,
                             const std::set<std::string>& extensions);

struct GameCandidate {
    std::string title;
    std::string path;  // the file that launches it
};

// A PS3 game folder: EBOOT.BIN to launch and a PARAM.SFO of category "GD" or "HG". Titled by
// PARAM.SFO's title, else its title id, else the folder's name.
std::optional<GameCandidate> ps3FolderGame(const std::string& folderPath, const std::string& folderName);

}  // namespace qn::scanner
