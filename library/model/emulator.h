#pragma once
// A configured emulator: how its games are found, started and shown.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace qn {

struct Emulator {
    std::string id;
    std::string name;
    std::string executablePath;
    std::string launchArgumentTemplate;  // expanded with the game's path when it starts
    std::string supportedFileTypesCSV;   // "iso, .bin, cue"
    bool preferScreenScraperCovers = false;
    bool autoLinkMultiDiscGames = false;
    bool prioritizeGameFolders = false;
    std::string coverAspectRatioRaw = "2:3";  // key of a cover-aspect preset
    std::optional<int32_t> screenScraperSystemId;
    std::string linkGroupIDString;  // emulators of one link group share a library section
    std::string linkGroupName;
    bool isLinkGroupDefault = false;
    int32_t sortOrder = 0;
    double dateCreated = 0.0;

    // The file extensions of its games: lower-case, without dots, blanks and empty parts dropped.
    std::set<std::string> supportedExtensions() const;

    bool operator==(const Emulator&) const = default;
};

}  // namespace qn
