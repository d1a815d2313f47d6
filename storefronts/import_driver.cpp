/*
 * Imports the enabled storefronts into the library, one after another. For each store it scans the
 * installed games, fetches the owned ones when signed in, joins the two by id and merges the
 * result under the library's lock. importRunning lets one run go on at a time. Covers and platform
 * checks are handed to separate jobs once the stores are done. A store whose fetch fails leaves a
 * message in the summary and is still merged with what the scan found.
 */
#include "storefronts/import_driver.h"

#include <atomic>
#include <set>

#include "emulators/blocked_games.h"
#include "foundation/job_runner.h"
#include "foundation/jobs.h"
#include "foundation/status.h"
#include "library/model/store.h"
#include "storefronts/accounts.h"
#include "storefronts/cover_resolution.h"
#include "storefronts/epic_owned.h"
#include "storefronts/epic_scan.h"
#include "storefronts/gog_owned.h"
#include "storefronts/gog_scan.h"
#include "storefronts/library_filter.h"
#include "storefronts/library_merge.h"
#include "storefronts/platform_check.h"
#include "storefronts/steam_owned.h"
#include "storefronts/steam_scan.h"

namespace qn::storefronts {
namespace {

// 0 when idle, 1 during a run; importAll claims it and isImporting reads it.
std::atomic<int> importRunning{0};

// Cleared on every way out of a run, an exception included.
struct RunningFlag {
    ~RunningFlag() { importRunning.exchange(0); }
};

// For every library game of the store: its store id, or for an Epic game without one its app name.
std::set<std::string> libraryIds(Store& library, Storefront store) {
    std::set<std::string> ids;
    const std::string storeKey = storefrontKey(store);
    // Held only while the ids are copied, so the scan and the requests that follow do not block
    // the library.
    StoreLock lock(library.mutex);
    for (const Game& game : library.games) {
        if (game.librarySourceID != storeKey) continue;
        const std::string& id = game.storefrontGameID.empty() ? game.epicAppName : game.storefrontGameID;
        if (!id.empty()) ids.insert(id);
    }
    return ids;
}

std::vector<StoreGame> scanInstalled(Storefront store, const InstallRoots& roots) {
    switch (store) {
        case Storefront::Steam: return scanSteam(roots);
        case Storefront::Epic: return scanEpic(roots);
        case Storefront::GOG: return scanGog(roots);
    }
    // Reached only by a value that is none of the three stores.
    return {};
}

std::set<std::string> idsOf(const std::vector<StoreGame>& games) {
    std::set<std::string> ids;
    for (const StoreGame& game : games) ids.insert(game.id);
    return ids;
}

}  // namespace

// The installed record is the base, because it alone knows the launch path; the owned one fills in
// what the account knows better. Installed "windows" with owned "windows,linux" gives a game with
// the local path and "windows,linux". Games found on one side only are kept as they are.
std::map<std::string, StoreGame> combineStoreGames(Storefront store, const std::vector<StoreGame>& owned,
                                                   const std::vector<StoreGame>& installed) {
    std::map<std::string, StoreGame> found;
    for (const StoreGame& game : owned) found[game.id] = game;
    for (const StoreGame& game : installed) {
        const auto earlier = found.find(game.id);
        if (earlier == found.end()) {
            found.emplace(game.id, game);
            continue;
        }
        StoreGame combined = game;
        if (combined.coverUrl.empty()) combined.coverUrl = earlier->second.coverUrl;
        // An empty but present list from the account also wins; only an unset one leaves the
        // installed value.
        if (earlier->second.platforms) combined.platforms = earlier->second.platforms;
        // For Epic the owned list's title replaces the one the scan found; the other stores keep
        // the scan's.
        if (store == Storefront::Epic) combined.title = earlier->second.title;
        earlier->second = std::move(combined);
    }
    return found;
}

void importStore(Storefront store, const InstallRoots& roots, ImportSummary& summary,
                 std::vector<CoverRequest>& covers) {
    Store& library = Store::instance();
    const std::set<std::string> known = libraryIds(library, store);
    // Does not depend on the sign-in, so installed games are imported without an account too.
    const std::vector<StoreGame> installed = scanInstalled(store, roots);
    const bool signedIn = isSignedIn(store);

    std::vector<StoreGame> owned;
    // Unset means that what the account owns is unknown; an empty set means it owns nothing. The
    // merge must be able to tell the two apart.
    std::optional<std::set<std::string>> ownedIds;
    if (signedIn) {
        try {
            switch (store) {
                case Storefront::Steam:
                    owned = steamOwned();
                    ownedIds = idsOf(owned);
                    break;
                case Storefront::Epic: {
                    std::set<std::string> ids;
                    // Epic reports its owned ids apart from the games it returns, so idsOf is not
                    // used here.
                    owned = epicOwned(known, ids);
                    ownedIds = std::move(ids);
                    break;
                }
                case Storefront::GOG:
                    owned = gogOwned();
                    ownedIds = idsOf(owned);
                    break;
            }
        } catch (const StoreError& error) {
            // Without the owned list the merge only marks missing games as not installed, so a
            // failed fetch never removes what the account owns.
            summary.messages.push_back(std::string(storefrontDisplayName(store)) + ": " + error.message());
            owned.clear();
            ownedIds.reset();
        }
    }

    StoreMerge merge;
    merge.store = store;
    merge.found = combineStoreGames(store, owned, installed);
    merge.ownedIds = std::move(ownedIds);
    merge.signedIn = signedIn;
    // Taken only after the scans and requests. The blocked keys, the index of known games and the
    // merge share one lock, so the library cannot change between looking up and writing.
    StoreLock lock(library.mutex);
    merge.blockedKeys = blockedGameKeys();
    merge.known = knownGameIndex(library, store);
    // A merge the library could not save counts nothing and says so in the summary; the next
    // store is imported all the same.
    mergeStoreGames(library, merge, summary, covers);
}

ImportSummary importAll() {
    // The two empty functions select the default job starter and sleeper.
    return importAll({InstallRoots::current(), {}, {}});
}

ImportSummary importAll(const ImportOptions& options) {
    ImportSummary summary;
    int idle = 0;
    // A second call during a run does not wait; it returns an empty summary at once.
    if (!importRunning.compare_exchange_strong(idle, 1)) return summary;
    std::vector<CoverRequest> covers;
    {
        // Created only after the exchange has succeeded, or a refused call would clear the flag of
        // the run in progress. The block ends before the follow-up jobs start, so isImporting does
        // not count them.
        RunningFlag running;
        for (Storefront store : allStores) {
            // Returning here also skips the cover and platform jobs below.
            if (currentJobCancelled()) return summary;  // the program is ending: nothing more starts
            if (!isEnabled(store)) continue;
            pushStatus("Importing " + std::string(storefrontDisplayName(store)) + "...");
            importStore(store, options.roots, summary, covers);
        }
    }
    const JobStarter startJob =
        options.startJob ? options.startJob : JobStarter([](std::function<void()> job) { runAsync(std::move(job)); });
    const Sleeper sleep = options.sleep ? options.sleep : Sleeper(sleepMilliseconds);
    // The job gets its own copy of the requests, as it may still run after this function has
    // returned.
    if (!covers.empty()) startJob([covers] { resolveCovers(covers); });
    // Started even when no covers were requested.
    startJob([sleep] { runPlatformChecks(sleep); });
    return summary;
}

bool isImporting() {
    return importRunning.load() != 0;
}

}  // namespace qn::storefronts
