#pragma once
// A folder that belongs to one emulator: scanned for games, holding covers, or excluded from scans.
#include <cstdint>
#include <string>

namespace qn {

struct GameFolder {
    std::string id;
    std::string emulatorID;
    std::string folderPath;
    int32_t sortOrder = 0;
    double dateAdded = 0.0;
    std::string folderPurpose;  // "" or "games", "covers", "excludes" (folderPurposeFromString)

    bool operator==(const GameFolder&) const = default;
};

}  // namespace qn
