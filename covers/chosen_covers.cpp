/*
 * Carries out the user's answers in two stages: a quick part on the caller's thread and a cover
 * job that changes the game. Each job copies its arguments, does slow work such as the download or
 * the scrape outside the store lock taken here, and looks the game up again by id under that lock,
 * because it may have been removed in the meantime.
 */
#include "covers/chosen_covers.h"

#include "covers/console_choices.h"
#include "covers/cover_jobs.h"
#include "covers/cover_time.h"
#include "covers/image_download.h"
#include "covers/scrape.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/scan/disc_sets.h"

namespace qn::covers {
namespace {

// Writes the answer; true when a pinned game should be scraped again.
bool storeConsoleChoice(const std::string& gameId, const std::optional<Match>& choice) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    if (coverJobsClosing()) return false;
    Game* game = store.findGame(gameId);
    if (game == nullptr) return false;
    Game changed = *game;
    if (choice) {
        changed.screenScraperGameId = choice->gameId;
        changed.screenScraperSystemId = choice->systemId;
        changed.screenScraperSelectionSkipped = false;
    } else {
        // Ids pinned by an earlier choice stay on the game; only the flag changes.
        changed.screenScraperSelectionSkipped = true;
    }
    // The save stands first so that a skip is stored too; only a saved pick leads to a scrape.
    return store.upsertGame(changed) && choice.has_value();
}

// Puts the fetched image on the game; false when the game is gone or could not be saved.
bool storeChosenCover(const std::string& gameId, const Match& match, bool rename, const std::string& local) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    if (coverJobsClosing()) return false;
    const Game* stored = store.findGame(gameId);
    if (stored == nullptr) return false;
    Game game = *stored;
    game.coverImageOptions.push_back(local);
    game.setCoverImage(local);
    if (match.source != "local") game.remoteCoverSource = match.source;
    if (match.source == providerKey(Provider::ScreenScraper)) {
        game.screenScraperGameId = match.gameId;
        game.screenScraperSystemId = match.systemId;
    }
    if (rename) {
        const std::string title = trim(match.title);
        if (!title.empty()) game.title = title;
    }
    game.metadataLastFetchAt = currentTime();
    // The disc set gets the cover only after the game itself has been saved, still under the same
    // lock.
    if (!store.upsertGame(game)) return false;
    discsets::shareCoverWithSet(store, gameId);
    pushStatus("Cover applied.");
    return true;
}

}  // namespace

void resolveConsoleChoice(const std::string& gameId, const std::optional<Match>& choice) {
    removeConsoleChoices(gameId);
    // Captured by value, since the caller's references may be gone when the job runs.
    runCoverJob([gameId, choice] {
        if (storeConsoleChoice(gameId, choice)) scrapeGame(gameId);
    });
}

void applyChosenCover(const std::string& gameId, const Match& match, bool rename) {
    runCoverJob([gameId, match, rename] {
        const std::string local = ensureLocalImage(match.imageUrl);
        // Checked before any message, so a download cut short by closing is not reported as a
        // failure.
        if (coverJobsClosing()) return;
        if (local.empty()) {
            pushStatus("That cover could not be downloaded.");
            return;
        }
        storeChosenCover(gameId, match, rename, local);
    });
}

}  // namespace qn::covers
