#pragma once
// The counts of one library scan and the working state its pass keeps while it walks the game
// folders and runs its closing checks. Nothing here outlives one scan.
//
// A scan looks every file and every game up by path key, so the per-path facts live in one
// hash map: which library game stands for the path (the path index), which emulators offered
// it in this pass (its producers) and which game folder offered it last (what the current
// folder produced). Lookups cost one hash of the key and no allocation.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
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

constexpr uint32_t kNoProducer = 0xFFFFFFFF;

struct PathEntry {
    std::string gameId;                     // the first library game of the path; empty when none
    uint32_t firstProducer = kNoProducer;   // emulator numbers (see ScanContext) that offered it
    std::vector<uint32_t> moreProducers;
    int32_t folder = -1;                    // the last game folder that offered it
};
using PathNode = std::pair<const std::string, PathEntry>;

// A game of one emulator: its path's entry and its id, which is the entry's game id unless the
// game is a second game of the same path.
struct OwnedGame {
    PathNode* path;
    const std::string* id;
};

struct ScanContext {
    std::unordered_map<std::string, PathEntry> paths;  // by path key
    int32_t lastSortOrder = 0;                         // the highest sortOrder handed out so far
    int32_t added = 0;
    int32_t updated = 0;
    int32_t addedInFolder = 0;
    int32_t updatedInFolder = 0;
    int32_t skippedBlocked = 0;
    std::set<std::string> blockedKeys;
    std::map<std::string, std::string> linkGroupOf;    // lower-cased emulator id -> group id
    std::map<std::string, std::string> deferredStale;  // path key -> game id, decided after the walk
    int32_t folderNumber = -1;                         // the game folder being walked, from 0

    // The games of each emulator (lower-cased id), second games of a path included; a game
    // handed to another emulator is listed under both, so readers check the owner. A folder's
    // stale games are found here instead of among all games of the library.
    std::unordered_map<std::string, std::vector<OwnedGame>> gamesOf;
    std::deque<std::string> secondGameIds;  // ids of second games of a path, kept in place
    // Folders that exist but could not be read in this pass, by path key: their games are
    // neither stale nor missing, whatever their listing seemed to say.
    std::set<std::string> unreadableFolders;
    // The sheets of folders listed in this pass, by path key, for the track-file checks.
    std::unordered_map<std::string, SiblingFiles> folderFiles;

    // The scanning emulator whose key, number and platform text are at hand.
    std::string emulatorId;
    std::string emulatorKey;
    uint32_t emulatorNumber = kNoProducer;
    std::string platformText;

    // The game the path index holds for the key, or null.
    const std::string* indexedGame(const std::string& key) const;
    // Takes the key out of the path index; what was offered for it stays known.
    void forgetPath(const std::string& key);
    // Whether any folder of this pass offered the key, and whether the current one did.
    bool produced(const std::string& key) const;
    bool producedInFolder(const std::string& key) const;
    // The lower-cased ids of the emulators that offered the key, in byte order.
    std::vector<std::string> producersOf(const std::string& key) const;
    // Notes that the current folder's emulator offered the path.
    void recordOffer(PathEntry& entry);
    uint32_t numberOfEmulator(const std::string& emulatorKey);

private:
    std::vector<std::string> emulatorKeys_;  // emulator number -> lower-cased id
    std::unordered_map<std::string, uint32_t> emulatorNumbers_;
};

}  // namespace qn::scanner
