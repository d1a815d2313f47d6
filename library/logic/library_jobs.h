#pragma once
// The library's long work on background jobs: "Scan Paths" (scan, storefront import and RomM
// sync in one), the storefront import and the RomM sync. Each job reports through the UI-thread
// queue (a message box) or the status line and asks for covers of the games it added; a job that
// fails says why in the same place.
#include <functional>
#include <string>
#include <vector>

#include "library/scan/scanner.h"
#include "romm/romm_sync.h"
#include "storefronts/import_summary.h"

namespace qn {

// Each returns at once; the work runs on a new background job.
void runScanPaths();          // pushes "Scanning game folders..." first
void runStorefrontImport();
void runRommSync();
// After emulators were linked or unlinked: a quiet rescan, then a RomM sync job.
void refreshLibraryAfterLinkChange();

// What the jobs call; tests hand in their own.
struct LibraryJobWorkers {
    std::function<scanner::ScanResult()> scan;
    std::function<storefronts::ImportSummary()> importAll;
    std::function<bool()> anyStorefrontEnabled;
    std::function<romm::SyncResult()> rommSync;
    std::function<void(const std::string& reason)> scrapeNewGames;
};
LibraryJobWorkers defaultLibraryJobWorkers();

// The job bodies, run on the calling thread.
void scanPathsJob(const LibraryJobWorkers& workers);
void storefrontImportJob(const LibraryJobWorkers& workers);
void rommSyncJob(const LibraryJobWorkers& workers);

// The lines separated by ". ", with one "." at the end (a line that ends in "." has no second one).
std::string joinSummaryLines(const std::vector<std::string>& lines);

}  // namespace qn
