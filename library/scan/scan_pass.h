#pragma once
// The work of one library scan: every game folder of every emulator walked one level deep,
// each recognised game added or updated, the games a folder no longer produces removed, then
// the closing checks. Runs with the store's lock held, inside one store batch.
#include "library/model/store.h"
#include "library/scan/scan_context.h"

namespace qn::scanner {

// Link groups and multi-disc sets are read and written through the process's store, so the
// store given is the process's store.
void scanPass(Store& store, ScanResult& result) QN_REQUIRES(store.mutex);

}  // namespace qn::scanner
