#pragma once
// The closing checks of a scan pass, run after every game folder was walked: stale games of
// linked emulators, extra track files, games outside every game folder or whose file is gone,
// new cover pictures and multi-disc sets.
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
void settleLinkedLeftovers(Store& store, ScanContext& context, ScanResult& result);
// Games whose file is now an extra track or data file of a sheet beside it.
void collapseTrackFiles(Store& store, ScanContext& context, ScanResult& result);
// Games outside every game folder of their emulator and its group, and games whose file is
// gone from a folder that is there.
void removeOutsideAndMissing(Store& store, const ScanContext& context, const std::vector<GameFolder>& gameFolders,
                             ScanResult& result);
// Offers every game the pictures of its emulator's cover folders again.
void linkCoverImages(Store& store, const std::map<std::string, CoverIndex>& covers, ScanResult& result);

// All of the above in order, then multi-disc linking and the final counts.
void runClosingChecks(Store& store, ScanContext& context, const std::vector<GameFolder>& gameFolders,
                      const std::map<std::string, CoverIndex>& covers, ScanResult& result);

}  // namespace qn::scanner
