#pragma once
// The library scan: brings the library in line with the game folders of every emulator, in one
// store transaction under the store's lock, and reports what it changed.
#include <string>
#include <vector>

#include "library/scan/scan_context.h"

namespace qn::scanner {

// Runs on a background job, never on the UI thread; every reader of the library waits for it.
// Throws std::runtime_error when the library could not be saved (nothing of the scan is kept).
// When its job is asked to cancel, it stops within the folder it is reading and keeps nothing:
// the result says `cancelled`. The listings read ahead (listing_prefetch.h) are part of the job.
ScanResult scan();

// One line per non-zero count, in the order of the counts; empty when nothing changed.
std::vector<std::string> summaryLines(const ScanResult& result);

}  // namespace qn::scanner
