#include "library/logic/library_jobs.h"

#include <exception>

#include "app/ui/messages.h"
#include "covers/scrape.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"
#include "storefronts/import_driver.h"
#include "storefronts/library_filter.h"

namespace qn {
namespace {

// A job's outcome: a message, and the status line's last word on the job, so no progress line the
// job or its workers posted ("Importing GOG...") outlives it.
void postMessage(const std::string& title, const std::string& body) {
    pushStatus(title + ": " + body);
    ui::postToMainThread([title, body] { ui::showMessage(title, body); });
}

// A job that failed: the text names the job already ("Scan Paths failed: ..."), so the status line
// takes it as it is. It is news: a change the store refused on the way, said just before it, stays.
void postFailure(const std::string& title, const std::string& text) {
    pushStatus(text);
    ui::postToMainThread([title, text] { ui::showMessage(title, text); });
}

// Runs one job's work; an exception that escapes it becomes a report instead of ending the job
// without a word. report gets the failure's text, which names the job.
template <class Work, class Report>
void reportingFailures(const char* what, Work work, Report report) {
    std::string error;
    try {
        work();
        return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    log(std::string(what) + " failed: " + error);
    report(std::string(what) + " failed: " + error);
}

bool scanChanged(const scanner::ScanResult& r) {
    return r.added != 0 || r.updated != 0 || r.coversLinked != 0 || r.discSetsLinked != 0 || r.removedMissing != 0 ||
           r.removedNested != 0;
}

}  // namespace

std::string joinSummaryLines(const std::vector<std::string>& lines) {
    // Messages that are sentences of their own ("Sign in again.") bring their full stop along.
    std::vector<std::string> sentences;
    for (const std::string& line : lines) {
        sentences.push_back(endsWith(line, ".") ? line.substr(0, line.size() - 1) : line);
    }
    return join(sentences, ". ") + ".";
}

LibraryJobWorkers defaultLibraryJobWorkers() {
    return {scanner::scan, [] { return storefronts::importAll(); }, storefronts::anyEnabled, romm::sync,
            [](const std::string& reason) { covers::scrapeNewGames(reason); }};
}

void scanPathsJob(const LibraryJobWorkers& w) {
    reportingFailures(
        "Scan Paths",
        [&] {
            const scanner::ScanResult scan = w.scan();
            // The program is closing: nothing more starts, and nobody is there to be told.
            if (scan.cancelled) return;
            const storefronts::ImportSummary import = w.importAll();
            const romm::SyncResult sync = w.rommSync();

            std::vector<std::string> lines = scanner::summaryLines(scan);
            for (std::string& line : storefronts::summaryLines(import)) lines.push_back(std::move(line));
            for (std::string& line : romm::summaryLines(sync)) lines.push_back(std::move(line));
            if (scan.skippedBlocked > 0) {
                lines.push_back("Skipped " + std::to_string(scan.skippedBlocked) +
                                " blocked game(s) you removed (Manage Blocked List)");
            }
            const bool changed = scanChanged(scan) || import.imported != 0 || import.updated != 0 ||
                                 import.removed != 0 || sync.added > 0 || sync.removed > 0;
            std::string text;
            if (changed) {
                text = joinSummaryLines(lines);
            } else if (lines.empty()) {
                text = "No new games found. Add game folders under Emulators, Edit..., or check that files use "
                       "supported extensions.";
            } else {
                text = "No new games found. " + joinSummaryLines(lines);
            }
            log("Scan Paths: " + text);
            postMessage("Scan Paths", text);
            if (scan.added > 0 || import.imported > 0 || sync.added > 0) w.scrapeNewGames("scan");
        },
        [](const std::string& failure) { postFailure("Scan Paths", failure); });
}

void storefrontImportJob(const LibraryJobWorkers& w) {
    reportingFailures(
        "Storefront import",
        [&] {
            const storefronts::ImportSummary import = w.importAll();
            const std::vector<std::string> lines = storefronts::summaryLines(import);
            std::string text;
            if (!w.anyStorefrontEnabled()) {
                text = "No storefronts are checked. Turn one on under Storefront Manager.";
            } else if (lines.empty()) {
                text = "No storefront changes. Installed games are already in your library.";
            } else {
                text = joinSummaryLines(lines);
            }
            postMessage("Storefronts", text);
            if (import.imported > 0) w.scrapeNewGames("storefront_import");
        },
        [](const std::string& failure) { postFailure("Storefronts", failure); });
}

void rommSyncJob(const LibraryJobWorkers& w) {
    reportingFailures(
        "ROMM sync",
        [&] {
            const romm::SyncResult sync = w.rommSync();
            const std::vector<std::string> lines = romm::summaryLines(sync);
            std::string text;
            if (lines.empty()) {
                text = "ROMM: nothing changed.";
            } else {
                text = joinSummaryLines(lines);
                if (!startsWith(text, "ROMM: ")) text = "ROMM: " + text;
            }
            pushStatus(text);
            if (sync.added > 0) w.scrapeNewGames("romm_sync");
        },
        [](const std::string& failure) { pushStatus(failure); });
}

void runScanPaths() {
    pushStatus("Scanning game folders...");
    runAsync([] { scanPathsJob(defaultLibraryJobWorkers()); });
}

void runStorefrontImport() {
    runAsync([] { storefrontImportJob(defaultLibraryJobWorkers()); });
}

void runRommSync() {
    runAsync([] { rommSyncJob(defaultLibraryJobWorkers()); });
}

void refreshLibraryAfterLinkChange() {
    runAsync([] {
        // The rescan's counts are not shown; only a failure is.
        reportingFailures("Library refresh", [] { scanner::scan(); }, [](const std::string& error) { pushStatus(error); });
        runRommSync();
    });
}

}  // namespace qn
