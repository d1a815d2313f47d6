#pragma once
// The closing checks of a scan pass, run after every game folder was walked: stale games of
// linked emulators, extra track files, games outside every game folder or whose file is gone,
// new cover pictures and multi-disc sets.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/model/game_folder.h"
#include "library/model/store.h"
#include "library/scan/cover_folders.h"
#include "library/scan/scan_context.h"

namespace qn::scanner {

// Games that one folder of a linked emulator no longer produced: handed to a member of the
// group that produced them, else removed.
void settleLinkedLeftovers(Store& store, ScanContext& context, ScanResult& result) QN_REQUIRES(store.mutex);
// Games whose file is now an extra track or data file of a sheet beside it.
void collapseTrackFiles(Store& store, ScanContext& context, ScanResult& result) QN_REQUIRES(store.mutex);
// Games outside every game folder of their emulator and its group, and games whose file is
// gone from a folder that is there.
void removeOutsideAndMissing(Store& store, const ScanContext& context, const std::vector<GameFolder>& gameFolders,
                             ScanResult& result) QN_REQUIRES(store.mutex);
// What cover matching found in earlier passes, per emulator: a game's pictures follow from its
// title, its path and the emulator's pictures alone, so while all three are as they were the
// earlier answer stands and the words need not be matched again. Kept for the games of the last
// pass only.
struct CoverMatches {
    struct Found {
        std::string title;
        std::string romPath;
        std::vector<uint32_t> pictures;  // places in the pictures list, best first
        uint64_t pass = 0;               // the last pass that asked
    };
    std::vector<CoverImage> pictures;              // the pictures the answers were found among
    using Games = std::unordered_map<std::string, Found>;
    Games games;  // by game id
    // The entries in the order the last pass asked for them, and the order of the pass under
    // way: an unchanged library asks in the same order again, so an entry is found by its place
    // without hashing the id, and the entries ahead can be asked of memory early.
    std::vector<Games::value_type*> lastOrder;
    std::vector<Games::value_type*> order;
};

// What one scan keeps for the next: the cover matches by lower-cased emulator id, and the number
// of the last pass.
struct ScanMemory {
    std::map<std::string, CoverMatches> coverMatches;
    uint64_t pass = 0;
    // The store and its change counter when a scan last linked multi-disc sets. Linking looks at
    // the library alone, and a second run over the library it left links nothing.
    const Store* discsLinkedIn = nullptr;
    uint64_t discsLinkedAt = 0;
};
// The process's scan memory. Only a scan reads and writes it, under the store's lock.
ScanMemory& scanMemory();

// Offers every game the pictures of its emulator's cover folders again.
void linkCoverImages(Store& store, const std::map<std::string, CoverIndex>& covers, ScanResult& result,
                     ScanMemory& memory, CoverMatchLists& lists) QN_REQUIRES(store.mutex);

// All of the above in order, then multi-disc linking and the final counts.
void runClosingChecks(Store& store, ScanContext& context, const std::vector<GameFolder>& gameFolders,
                      const std::map<std::string, CoverIndex>& covers, ScanResult& result) QN_REQUIRES(store.mutex);

}  // namespace qn::scanner
