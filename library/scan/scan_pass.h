#pragma once
// The work of one library scan: every game folder of every emulator walked one level deep, each
// known game updated and the games a folder no longer produces removed; then the new games of
// every folder added, folder by folder; then the closing checks. Runs with the store's lock held,
// inside one store batch.
#include "library/model/store.h"
#include "library/scan/scan_context.h"

namespace qn::scanner {

// What a pass did beyond its counts, for the log and for tests.
struct PassFacts {
    int32_t answersRemembered = 0;  // games whose cover pictures and disc number the last scan knew
    int32_t answersWorkedOut = 0;   // games for which something of them was worked out afresh
};

// Link groups and multi-disc sets are read and written through the process's store, so the
// store given is the process's store.
void scanPass(Store& store, ScanResult& result, PassFacts* facts = nullptr) QN_REQUIRES(store.mutex);

}  // namespace qn::scanner
