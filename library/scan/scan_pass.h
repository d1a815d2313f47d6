#pragma once
// The work of one library scan: every game folder of every emulator walked one level deep, each
// known game updated and the games a folder no longer produces removed; then the new games of
// every folder added, folder by folder; then the closing checks. Runs with the store's lock held,
// inside one store batch.
#include "library/model/store.h"
#include "library/scan/scan_context.h"

namespace qn::scanner {

// Link groups and multi-disc sets are read and written through the process's store, so the
// store given is the process's store.
void scanPass(Store& store, ScanResult& result, PassFacts* facts = nullptr) QN_REQUIRES(store.mutex);

}  // namespace qn::scanner
