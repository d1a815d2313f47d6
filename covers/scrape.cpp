#include "covers/scrape.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "covers/console_choices.h"
#include "covers/cover_jobs.h"
#include "covers/cover_time.h"
#include "covers/local_cover.h"
#include "covers/provider_records.h"
#include "covers/providers.h"
#include "covers/quotas.h"
#include "covers/scrape_pipeline.h"
#include "foundation/log.h"
#include "platform/mutex.h"
#include "foundation/metadata_settings.h"
#include "foundation/status.h"
#include "foundation/time_split.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/title_keys.h"

namespace qn::covers {
namespace {

struct Driver {
    Mutex mutex;  // never held while the store lock is taken
    ScrapeStatus status QN_GUARDED_BY(mutex);
    std::string pending QN_GUARDED_BY(mutex);  // reason of a new-games request that came during a batch
    std::atomic<bool> cancel{false};
};

Driver& driver() {
    static Driver state;
    return state;
}

// The pipeline reports every failure as "no change", an unexpected one included.
bool scrapeReportingFailures(const std::string& id, RejectedProviders& rejected, bool* unreachable = nullptr) {
    try {
        return scrapeOneGame(id, rejected, unreachable);
    } catch (const std::exception& e) {
        log("Scrape of game " + id + " failed: " + e.what());
    } catch (...) {
        log("Scrape of game " + id + " failed");
    }
    return false;
}

std::string displayTitleOf(const std::string& id) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Game* game = store.findGame(id);
    return game != nullptr ? game->displayTitle() : std::string();
}

void runBatch(const std::vector<std::string>& ids, const std::string& reason) {
    Driver& d = driver();
    log("Scrape start (" + reason + "): " + std::to_string(ids.size()) + " game(s)");
    int32_t checked = 0, updated = 0;
    std::string result;
    RejectedProviders rejected;
    for (const std::string& id : ids) {
        // Closing also stops a batch that started after the cancel was raised.
        if (d.cancel.load() || coverJobsClosing()) {
            result = "Scrape cancelled.";
            break;
        }
        if (allProvidersBlocked()) {
            result = allBlockedMessage(true);
            break;
        }
        const std::string title = displayTitleOf(id);
        {
            MutexLock lock(d.mutex);
            d.status.currentTitle = title;
        }
        ++checked;
        if (scrapeReportingFailures(id, rejected)) ++updated;
        {
            MutexLock lock(d.mutex);
            d.status.checked = checked;
            d.status.updated = updated;
        }
        // Keeps a batch's request rate low on top of the clients' own pacing.
        sleepFor(kPauseBetweenGames);
    }
    if (result.empty()) {
        result = "Covers: checked " + std::to_string(checked) + " game(s), updated " + std::to_string(updated) + ".";
        // A provider that could not be asked is told once, beside the counts: its games were not
        // looked at, whatever "updated 0" would suggest.
        if (const std::string trouble = reachText(rejected); !trouble.empty()) result += " " + trouble;
    }
    log("Scrape done: " + result);
    pushStatus(result);
    std::string next;
    {
        MutexLock lock(d.mutex);
        d.status.running = false;
        d.status.currentTitle.clear();
        d.status.lastResult = result;
        next.swap(d.pending);
    }
    if (!next.empty()) scrapeNewGames(next);
}

void runScrape(std::vector<std::string> ids, std::string reason) {
    Driver& d = driver();
    {
        MutexLock lock(d.mutex);
        if (d.status.running) return;
        d.status.checked = 0;
        d.status.updated = 0;
        d.status.currentTitle.clear();
        d.status.lastResult.clear();
        d.status.running = true;
        d.status.total = static_cast<int32_t>(ids.size());
    }
    d.cancel.store(false);
    const bool started = runOnBatchThread(
        [ids = std::move(ids), reason = std::move(reason)] { runBatch(ids, reason); });
    if (!started) {
        MutexLock lock(d.mutex);
        d.status.running = false;
    }
}

// A game that has never been scraped and has no cover, as the local pass needs it.
struct NewGame {
    std::string id;
    std::string romPath;
    std::string title;
    std::string localCover;
};

// Gives new games the image beside them. The folders are searched outside the store lock, each
// listed once for the whole pass; the lock is held only to copy the games and to write the found
// covers in one batch, to games that still have neither cover nor scrape time. Returns the ids of
// the games left without a cover, in store order.
std::vector<std::string> giveLocalCovers() {
    Store& store = Store::instance();
    std::vector<NewGame> games;
    {
        TimeSplit::Share share("copy");
        StoreLock lock(store.mutex);
        games.reserve(store.games.size());
        for (const Game& game : store.games) {
            if (!game.metadataLastFetchAt && game.coverImageURLString.empty()) {
                games.push_back({game.id, game.romPath, game.displayTitle(), {}});
            }
        }
    }
    TimeSplit::Share search("search");
    CoverFolderListings listings;
    std::vector<std::string> left;
    bool anyFound = false;
    for (NewGame& game : games) {
        // Each search lists the game's folder, which may lie on a slow drive: closing stops it.
        if (coverJobsClosing()) return {};
        game.localCover =
            findLocalCover(game.romPath, game.title, titles::displayStem(game.romPath, game.title), listings);
        if (game.localCover.empty()) left.push_back(game.id);
        anyFound = anyFound || !game.localCover.empty();
    }
    if (!anyFound) return left;

    TimeSplit::Share write("write");
    StoreLock lock(store.mutex);
    if (coverJobsClosing()) return {};
    store.batch([&]() QN_REQUIRES(store.mutex) {
        for (const NewGame& found : games) {
            if (found.localCover.empty()) continue;
            Game* stored = store.findGame(found.id);
            if (stored == nullptr || stored->metadataLastFetchAt || !stored->coverImageURLString.empty()) continue;
            // Changed where it stands and handed back: the store copies nothing then.
            stored->coverImageOptions.push_back(found.localCover);
            stored->setCoverImage(found.localCover);
            store.upsertGame(*stored);
        }
    });
    return left;
}

}  // namespace

ScrapeStatus scrapeStatus() {
    Driver& d = driver();
    MutexLock lock(d.mutex);
    return d.status;
}

bool cancelScrape() { return driver().cancel.exchange(true); }

void scrapeNewGames(std::string reason) {
    const std::unique_ptr<CoverJobTicket> ticket = admitCoverJob();
    if (!ticket) return;
    Driver& d = driver();
    {
        MutexLock lock(d.mutex);
        if (d.status.running) {
            d.pending = std::move(reason);
            return;
        }
    }
    {
        TimeSplit::Share share("providers");
        if (allProvidersBlocked()) return;
    }
    std::vector<std::string> ids = giveLocalCovers();
    TimeSplit::Share share("providers");
    if (!ids.empty() && !configuredProviders().empty()) runScrape(std::move(ids), "new games: " + reason);
}

void scrapeLibrary() {
    // The providers' state (the keyring among it) is read outside the driver's lock, which the
    // screens take every frame.
    if (allProvidersBlocked()) {
        const std::string message = allBlockedMessage(false);
        {
            Driver& d = driver();
            MutexLock lock(d.mutex);
            d.status.lastResult = message;
        }
        pushStatus(message);
        return;
    }
    const bool onlyMissing = metadata::onlyScanMissing();
    std::vector<std::string> ids;
    {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        std::vector<const Game*> games;
        for (const Game& game : store.games) games.push_back(&game);
        std::stable_sort(games.begin(), games.end(),
                         [](const Game* a, const Game* b) { return a->sortOrder < b->sortOrder; });
        for (const Game* game : games) {
            const bool noCover = game->coverImageURLString.empty();
            // A storefront game with a cover has the store's own art.
            if (storefrontFromKey(game->librarySourceID) && !noCover) continue;
            if (onlyMissing && !noCover && (game->remoteCoverSource == "screenscraper" || game->screenScraperGameId)) {
                continue;
            }
            ids.push_back(game->id);
        }
    }
    runScrape(std::move(ids), "library");
}

void scrapeGame(const std::string& gameId) {
    runCoverJob([gameId] {
        RejectedProviders rejected;
        bool unreachable = false;
        const bool changed = scrapeReportingFailures(gameId, rejected, &unreachable);
        if (coverJobsClosing()) return;
        pushStatus(singleScrapeResult(changed, !configuredProviders().empty(), unreachable, reachText(rejected)));
    });
}

std::string singleScrapeResult(bool changed, bool anyProvider, bool unreachable, const std::string& trouble) {
    if (changed) return "Cover updated.";
    if (!anyProvider) {
        return "No new cover found: no cover provider is set up. Add a login or key under Settings > Cover Art "
               "and Metadata.";
    }
    const std::string why = trouble.empty() ? std::string() : " " + trouble;
    if (unreachable) return "No new cover found: no cover provider could be reached." + why + " Check the network connection.";
    return "No new cover found." + why;
}

int32_t clearAllScrapedMetadata() {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    int32_t count = 0;
    const bool saved = store.batch([&]() QN_REQUIRES(store.mutex) {
        for (size_t i = 0; i < store.games.size(); ++i) {
            const Game& stored = store.games[i];
            const auto checked = [&](std::optional<double> Game::*time) { return (stored.*time).has_value(); };
            if (stored.coverImageURLString.empty() && stored.coverImageOptions.empty() && !stored.screenScraperGameId &&
                !stored.screenScraperSystemId && !stored.metadataLastFetchAt && !stored.screenScraperSelectionSkipped &&
                stored.remoteCoverSource.empty() && std::none_of(checkTimes().begin(), checkTimes().end(), checked)) {
                continue;
            }
            Game game = stored;
            game.coverImageURLString.clear();
            game.coverImageOptions.clear();
            game.screenScraperGameId.reset();
            game.screenScraperSystemId.reset();
            game.screenScraperSelectionSkipped = false;
            game.metadataLastFetchAt.reset();
            game.remoteCoverSource.clear();
            for (std::optional<double> Game::*time : checkTimes()) (game.*time).reset();
            store.upsertGame(game);
            ++count;
        }
    });
    clearConsoleChoices();
    return saved ? count : 0;
}

void closeScrapeJobs() {
    cancelScrape();
    closeCoverJobs();
}

}  // namespace qn::covers
