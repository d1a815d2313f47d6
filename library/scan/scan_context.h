#pragma once
// The counts of one library scan and the working state its pass keeps while it walks the game
// folders and runs its closing checks. Nothing here outlives one scan.
//
// A scan looks every file and every game up by path key, so the per-path facts live in one
// index: which library game stands for the path (the path index), which emulators offered it
// in this pass (its producers) and which game folder offered it last (what the current folder
// produced). Lookups cost one hash of the key and no allocation.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/scan/cover_folders.h"
#include "library/scan/lookahead.h"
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
    int32_t skippedNotUtf8 = 0;  // files whose names are in another encoding than UTF-8
    // The scan's job was asked to cancel before the pass ended: nothing of it was kept, and the
    // counts are all 0.
    bool cancelled = false;

    bool operator==(const ScanResult&) const = default;
};

constexpr uint32_t kNoProducer = 0xFFFFFFFF;
constexpr uint32_t kNone = 0xFFFFFFFF;

// What the pass knows of one path key.
struct PathEntry {
    size_t hash = 0;
    uint32_t keyAt = 0, keyLength = 0;    // the key, in the index's text
    uint32_t gameAt = 0, gameLength = 0;  // the id of the first library game of the path; none when empty
    uint32_t storeHint = kNone;           // where that game stood in the store's list when last seen
    bool romPathIsKey = false;            // that game's romPath is the key itself (a scan never moves it)
    uint32_t firstProducer = kNoProducer;  // emulator numbers (see ScanContext) that offered it
    std::vector<uint32_t> moreProducers;
    int32_t folder = -1;  // the last game folder that offered it
};

// The paths of one pass by key. A library holds tens of thousands of games: their entries lie
// in one vector, their texts in one buffer and the table holds entry numbers, so that building
// and dropping the index costs a few large allocations instead of several per path. Entry
// numbers stay valid for the index's life; references and views only until the next insert.
class PathIndex {
public:
    using Id = uint32_t;

    void reserve(size_t paths);
    size_t size() const { return entries_.size(); }
    // The entry of the key, or kNone.
    Id find(std::string_view key) const;
    // The same for a key whose hash (hashOf) is known already.
    Id find(std::string_view key, size_t hash) const;
    static size_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
    // The entries of many keys, as find gives them one by one (kNone for a key not there): key(i)
    // gives the i-th key as a text that lasts until the next call, hashes[i] its hashOf. A lookup
    // waits on memory three times (the slot, then the entry, then the key's text); a run of them
    // asks for each a few keys ahead, so that the waits overlap.
    template <class Key>
    void findAll(const std::vector<size_t>& hashes, Key&& key, std::vector<Id>& found) const {
        found.resize(hashes.size());
        visitAhead(
            hashes.size(), [&](size_t i) { found[i] = find(key(i), hashes[i]); },
            [&](size_t i) { prefetchSlot(hashes[i]); }, [&](size_t i) { prefetchEntry(hashes[i]); },
            [&](size_t i) { prefetchKey(hashes[i]); });
    }
    void prefetchSlot(size_t hash) const;
    // The entry of the key, made when there was none (then the flag is true).
    std::pair<Id, bool> insert(std::string_view key);
    std::pair<Id, bool> insert(std::string_view key, size_t hash);  // hash is hashOf(key)

    PathEntry& operator[](Id id) { return entries_[id]; }
    const PathEntry& operator[](Id id) const { return entries_[id]; }
    std::string_view key(Id id) const;
    std::string_view gameId(Id id) const;
    void setGameId(Id id, std::string_view gameId);

private:
    size_t slotOf(size_t hash) const { return hash & (slots_.size() - 1); }
    void prefetchEntry(size_t hash) const;  // the slot is at hand by now
    void prefetchKey(size_t hash) const;    // the entry is at hand by now
    void resize(size_t slots);

    std::string text_;
    std::vector<PathEntry> entries_;
    std::vector<Id> slots_;  // entry number + 1; 0 for a free slot
};

// A game of one emulator: its path's entry, and for a second game of the same path its own
// id (an index into secondGameIds); the first game's id is the entry's.
struct OwnedGame {
    PathIndex::Id path;
    uint32_t secondId = kNone;
};

struct ScanContext {
    PathIndex paths;
    int32_t lastSortOrder = 0;                         // the highest sortOrder handed out so far
    int32_t added = 0;
    int32_t updated = 0;
    int32_t addedInFolder = 0;
    int32_t updatedInFolder = 0;
    int32_t skippedBlocked = 0;
    std::set<std::string> notUtf8Paths;  // skipped, each counted once however often offered
    std::set<std::string> blockedKeys;
    std::map<std::string, std::string> linkGroupOf;    // lower-cased emulator id -> group id
    std::map<std::string, std::string> deferredStale;  // path key -> game id, decided after the walk
    int32_t folderNumber = -1;                         // the game folder being walked, from 0

    // The games of each emulator (lower-cased id), second games of a path included; a game
    // handed to another emulator is listed under both, so readers check the owner. A folder's
    // stale games are found here instead of among all games of the library.
    std::unordered_map<std::string, std::vector<OwnedGame>> gamesOf;
    std::vector<std::string> secondGameIds;  // ids of second games of a path
    // Per game of the library as indexed, and per game the pass added, by its place in the
    // store's list: its path's entry when the game stands for the path and its romPath was in
    // normal form (and so the key itself), else kNone. Places move when games are deleted, so a reader checks the entry
    // still holds the game's id and romPath before it trusts it.
    std::vector<PathIndex::Id> normalPathOfGame;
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

    CoverMatchLists coverLists;  // kept from game to game

    // The pictures each game the pass added was given, by its place in the store's list, so that
    // the closing checks need not match them again; with the hash of the game's texts then
    // (scan_memory.h), which tells whether the place still holds a game with those texts.
    struct NewGameCovers {
        uint64_t texts = 0;
        uint32_t at = 0;  // its run in newGamePictures
        uint32_t count = 0;
    };
    std::vector<NewGameCovers> coversOfNewGames;
    std::vector<uint32_t> newGamePictures;  // places in the emulator's list of pictures

    // The game the path index holds for the key; empty when none.
    std::string_view indexedGame(std::string_view key) const;
    // The id of an emulator's game: its own for a second game, else its path's current one.
    std::string_view idOf(const OwnedGame& game) const;
    // Takes the key out of the path index; what was offered for it stays known.
    void forgetPath(std::string_view key);
    // Whether any folder of this pass offered the key, and whether the current one did.
    bool produced(std::string_view key) const;
    bool producedInFolder(std::string_view key) const;
    // The lower-cased ids of the emulators that offered the key, in byte order.
    std::vector<std::string> producersOf(std::string_view key) const;
    // Notes that the current folder's emulator offered the path.
    void recordOffer(PathEntry& entry);
    uint32_t numberOfEmulator(const std::string& emulatorKey);

private:
    std::vector<std::string> emulatorKeys_;  // emulator number -> lower-cased id
    std::unordered_map<std::string, uint32_t> emulatorNumbers_;
};

// What a pass did beyond its counts, for the log and for tests.
struct PassFacts {
    int32_t answersRemembered = 0;  // games whose cover pictures and disc number the last scan knew
    int32_t answersWorkedOut = 0;   // games for which something of them was worked out afresh
};

}  // namespace qn::scanner
