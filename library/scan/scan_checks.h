#pragma once
// The closing checks of a scan pass, run after every game folder was walked: stale games of
// linked emulators, then one pass over the library that takes out extra track files, games
// outside every game folder and games whose file is gone, and offers the others their cover
// pictures; then the multi-disc sets are linked. What the checks work out from a game's texts
// alone is remembered with the library for the next scan (scan_memory.h).
#include <map>
#include <string>
#include <vector>

#include "library/model/game_folder.h"
#include "library/model/store.h"
#include "library/scan/cover_folders.h"
#include "library/scan/scan_context.h"

namespace qn::scanner {

// Games that one folder of a linked emulator no longer produced: handed to a member of the
// group that produced them, else removed.
void settleLinkedLeftovers(Store& store, ScanContext& context, ScanResult& result) QN_REQUIRES(store.mutex);

// All of the above in order, then the final counts. covers: each emulator's pictures by its
// lower-cased id.
void runClosingChecks(Store& store, ScanContext& context, const std::vector<GameFolder>& gameFolders,
                      const std::map<std::string, CoverIndex>& covers, ScanResult& result, PassFacts& facts)
    QN_REQUIRES(store.mutex);

}  // namespace qn::scanner
