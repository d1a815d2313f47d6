#pragma once
// Running scrapes: the new games after a scan, an import, a sync or at launch; the whole library;
// one game. A batch scrapes one game at a time on the batch thread with a pause between games and
// publishes its progress; at most one batch runs, and a request for new games that arrives
// meanwhile waits and runs after it (a later one replaces it).
#include <chrono>
#include <cstdint>
#include <string>

namespace qn::covers {

struct ScrapeStatus {
    bool running = false;
    int32_t checked = 0;  // games of the running (or last) batch done so far
    int32_t total = 0;
    int32_t updated = 0;  // of those, the ones whose cover or data changed
    std::string currentTitle;  // "" between batches
    std::string lastResult;  // the summary of the last batch that ended or was refused
};

// A copy of the status. Any thread (the screens read it every frame).
ScrapeStatus scrapeStatus();

// Asks the running batch to stop after its current game; returns whether that was asked before.
// Does not wait. Any thread.
bool cancelScrape();

// Gives games without cover and never scraped the best image lying beside them, then starts a
// batch for the rest (when a cover provider is configured). While a batch runs, the reason is
// kept as the one pending request instead. The reason names the caller: "launch", "scan",
// "storefront_import", "romm_sync". Any thread but the UI thread: it reads folders.
void scrapeNewGames(std::string reason);

// "Scrape library": every game that may still gain from a scrape, in library order; refused with
// a message when every provider has reached its limit. Any thread but the UI thread: whether every
// provider is paused reads the keyring.
void scrapeLibrary();

// Scrapes the one game on a background job and says "Cover updated." or why no cover came (see
// singleScrapeResult). Returns at once; may run beside a batch.
void scrapeGame(const std::string& gameId);
// The status line after one game's scrape: "Cover updated.", or "No new cover found." with the
// cause when it is known: no provider set up (only a cover beside the game could be found), or
// none of them answered; then what kept providers from being asked (`trouble`, reachText).
std::string singleScrapeResult(bool changed, bool anyProvider, bool unreachable, const std::string& trouble = "");

// Forgets every scraped cover, id, source and time stamp of every game in one store batch and
// empties the console-choice queue; returns the number of games changed. Files are kept.
int32_t clearAllScrapedMetadata();

// At exit, before the job runner stops: cancels the batch and lets no cover job start or write
// any more. The running ones end after their current request.
void closeScrapeJobs();

// The pause after each game of a batch.
inline constexpr std::chrono::milliseconds kPauseBetweenGames{450};

}  // namespace qn::covers
