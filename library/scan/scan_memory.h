#pragma once
// What a scan remembers for the next one: for each game of the library, what the closing checks
// worked out from its texts alone (the pictures of its emulator's cover folders that fit it, the
// disc number its names carry), so that a rescan works them out again only for the games whose
// texts, or whose emulator's pictures, changed since. The memory is kept with the library, so a
// start does not lose it, and is stamped with the version of the rules it was worked out by: a
// memory of other rules is dropped whole.
//
// An answer is filed under a hash of the texts it follows from, not under copies of them: it
// holds for any game with those texts, and a library of 82,500 games is remembered in about 1 MiB.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/model/game.h"
#include "library/model/store.h"
#include "library/scan/cover_folders.h"

namespace qn::scanner {

// Raised whenever a remembered answer could come out differently: the words of a picture or a
// game and the fit of the two (cover_folders), or how a disc number is read (disc_sets,
// title_discs).
constexpr uint32_t kRememberedRules = 1;

// A 64-bit hash of the texts in order, the same in every build and on every machine: it is kept
// on disk.
uint64_t stableHash(std::initializer_list<std::string_view> texts);
// The hash of what a game's answers follow from: its title, romPath, libraryDisplayName and its
// lower-cased emulator id (whose pictures it is matched with).
uint64_t answerTextsHash(const Game& game, std::string_view emulatorKey);

constexpr uint32_t kUnknown = 0xFFFFFFFF;

struct RememberedGame {
    uint64_t texts = 0;  // answerTextsHash of the game
    // Its emulator's pictures (an entry of ScanMemory::pictureLists) and the places among them
    // of the pictures that fit it (a run of ScanMemory::pictures); kUnknown when not worked out.
    uint32_t pictureList = kUnknown;
    uint32_t picturesAt = 0;
    uint32_t pictureCount = 0;
    int32_t disc = 0;        // the disc number its names carry, when namesDisc
    bool discKnown = false;  // whether disc and namesDisc were worked out
    bool namesDisc = false;

    bool operator==(const RememberedGame&) const = default;
};

// One emulator's pictures as the answers knew them.
struct RememberedPictures {
    std::string emulatorKey;  // lower-cased
    std::vector<std::pair<std::string, int32_t>> pictures;  // path and order of each, in indexing order

    bool operator==(const RememberedPictures&) const = default;
};

struct ScanMemory {
    uint32_t rules = kRememberedRules;
    std::string epoch;  // a new one each time the memory is saved; empty: never saved
    std::vector<RememberedPictures> pictureLists;
    std::vector<RememberedGame> games;  // in the order the last pass met them
    std::vector<uint32_t> pictures;     // the runs of RememberedGame::picturesAt
    // A hash of the discs of the emulators that link multi-disc sets (ids, texts, numbers and
    // sets) when linking them found nothing more to link; 0 when not settled.
    uint64_t settledDiscs = 0;

    // Whether the answers, not the epoch, are the same.
    bool sameAnswers(const ScanMemory& other) const {
        return rules == other.rules && pictureLists == other.pictureLists && games == other.games &&
               pictures == other.pictures && settledDiscs == other.settledDiscs;
    }
};

// The process's copy of what the library remembers. Only a scan of the process's store reads and
// writes it, under that store's lock.
ScanMemory& scanMemory(Store& store) QN_REQUIRES(store.mutex);
// The memory the store's library keeps, taken from the process's copy when that is the one the
// library saved last, else read from the library; empty when the library keeps none, keeps a
// memory of other rules, or one that cannot be read.
const ScanMemory& rememberedByLibrary(Store& store) QN_REQUIRES(store.mutex);
// Saves the memory with the library under a new epoch and makes it the process's copy; false
// when the store could not write it.
bool saveWithLibrary(Store& store, ScanMemory memory) QN_REQUIRES(store.mutex);

// The memory as bytes and back; no value for bytes that are not a whole memory of these rules.
std::string memoryBytes(const ScanMemory& memory);
std::optional<ScanMemory> memoryFromBytes(std::string_view bytes);
// Where the library keeps it.
extern const char* const kMemoryKey;
extern const char* const kMemoryEpochKey;

// Finds the remembered answers of a pass that meets the games in about the order the last one
// did: the next one in order is tried first, then an index built on the first miss.
class RememberedGames {
public:
    explicit RememberedGames(const ScanMemory& memory) : memory_(memory) {}
    const RememberedGame* find(uint64_t texts);

private:
    const ScanMemory& memory_;
    size_t next_ = 0;
    std::unordered_map<uint64_t, uint32_t> placeOf_;  // built on the first miss
};

}  // namespace qn::scanner
