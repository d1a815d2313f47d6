#pragma once
// The counts of one library scan and the working state its pass keeps while it walks the game
// folders and runs its closing checks. Nothing here outlives one scan.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/scan/sidecar_files.h"

namespace qn::scanner {

struct ScanResult {
    int32_t added = 0;           // new games created from files
    int32_t updated = 0;         // existing games rewritten or handed to a linked emulator
    int32_t coversLinked = 0;    // cover pictures newly attached to existing games
    int32_t discSetsLinked = 0;  // multi-disc sets linked
    int32_t removedMissing = 0;  // outside every game folder, or their file is gone
    int32_t removedNested = 0;   // no longer produced by their folder, or extra track files
    int32_t skippedBlocked = 0;  // would have been added but are on the blocked list

    bool operator==(const ScanResult&) const = default;
};

struct ScanContext {
    std::map<std::string, std::string> pathIndex;  // path key -> the first game of that path
    int32_t lastSortOrder = 0;
    int32_t added = 0;
    int32_t updated = 0;
    int32_t addedInFolder = 0;
    int32_t updatedInFolder = 0;
    int32_t skippedBlocked = 0;
    std::set<std::string> producedInFolder;                 // path keys offered by this folder
    std::set<std::string> blockedKeys;
    std::map<std::string, std::string> linkGroupOf;         // lower-cased emulator id -> group id
    std::map<std::string, std::set<std::string>> producers;  // path key -> lower-cased emulator ids
    std::map<std::string, std::string> deferredStale;       // path key -> game id

    // Every game by path key, duplicates of a path included: (key, id) pairs kept in key order,
    // so the games inside a folder are one range. Kept up to date as games come and go.
    std::set<std::pair<std::string, std::string>> gamesByKey;
    // Folders that exist but could not be read in this pass, by path key: their games are
    // neither stale nor missing, whatever their listing seemed to say.
    std::set<std::string> unreadableFolders;
    // The visible files of folders listed in this pass, by path key, for the track-file checks.
    std::map<std::string, SiblingFiles> folderFiles;
    // The platform text of each scanning emulator, by lower-cased id, worked out once.
    std::map<std::string, std::string> platformTexts;
};

}  // namespace qn::scanner
