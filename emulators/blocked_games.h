#pragma once
// Games the user removed from the library, remembered under their game path keys so that scans,
// storefront imports and RomM syncs do not bring them back ("Library.BlockedGames").
// Nothing is cached: every call reads the setting afresh, every change writes the whole list back.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "library/model/model_tables.h"

namespace qn {

struct BlockedGame {
    std::string key;         // game path key; the identity of the entry
    std::string path;        // the game's path when it was removed, for display
    std::string title;       // its display title then
    std::string sourceName;  // emulator name or storefront display name; may be empty
    double removedAt = 0.0;  // seconds since 1970; 0 when not recorded

    bool operator==(const BlockedGame&) const = default;
};

// The one form under which games of every source are compared: a URL or a virtual game path
// trimmed and lower-cased, any other text the path key of the file system (case-sensitive here).
std::string gamePathKey(const std::string& path);
// "storefront/" + store key + "/" + id (id unchanged).
std::string storefrontGamePath(Storefront store, const std::string& id);
// "romm/" + the id in decimal.
std::string rommGamePath(int32_t romId);

// Stored order. A value that is not an array reads as no entries; an element that is not an object
// is skipped; a member of the wrong type reads as its default.
std::vector<BlockedGame> loadBlockedGames();
std::set<std::string> blockedGameKeys();
void saveBlockedGames(const std::vector<BlockedGame>& games);
// Adds the game at the end, replacing any entry with the same key. The key comes from keySource
// when that is not empty (a virtual path), else from path.
void blockGame(const std::string& path, const std::string& title, const std::string& sourceName,
               const std::string& keySource);
// Removes every entry whose key is exactly this one; saves also when none matched.
void unblockKey(const std::string& key);
void unblockGame(const std::string& path);
void clearBlockedGames();

}  // namespace qn
