#include "covers/scrape_pipeline.h"

#include <algorithm>

#include "covers/cover_jobs.h"
#include "covers/cover_time.h"
#include "covers/image_download.h"
#include "covers/local_cover.h"
#include "covers/provider_records.h"
#include "covers/scrape_steps.h"
#include "emulators/catalog_match.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/scan/disc_sets.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"
#include "library/scan/title_queries.h"

namespace qn::covers {
namespace {

// The game and its emulator, copied under the store lock, and everything worked out from them.
std::optional<ScrapeFacts> gatherFacts(const std::string& gameId) {
    ScrapeFacts facts;
    {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        const Game* game = store.findGame(gameId);
        if (game == nullptr) return std::nullopt;
        facts.game = *game;
        if (const Emulator* emulator = store.findEmulator(game->emulatorIDString)) facts.emulator = *emulator;
    }
    const Game& game = facts.game;
    const Emulator* emulator = facts.emulator ? &*facts.emulator : nullptr;
    facts.title = game.displayTitle();
    facts.stem = titles::displayStem(game.romPath, facts.title);
    facts.storeGame = titles::isStoreUri(game.romPath);
    facts.system = gameSystemId(game, emulator);
    facts.preferDownloaded = emulator != nullptr && emulator->preferScreenScraperCovers;
    facts.localCover = findLocalCover(game.romPath, facts.title, facts.stem);
    facts.query = titles::coverSearchQuery(facts.title, facts.stem);
    facts.regionHint = titles::regionCode(facts.stem);
    if (facts.regionHint.empty()) facts.regionHint = titles::regionCode(facts.title);
    return facts;
}

// What the services gave for the game, ready to be written.
struct Findings {
    ScreenScraperOutcome screenScraper;
    std::optional<CoverHit> hit;
    std::string downloaded;  // the image as a local file; "" when there was none or it failed
    std::string source;  // the provider of the downloaded image
    bool unreachable = false;  // requests went out and none was answered
};

bool renamesWithoutCheck(const std::string& method) {
    return method == "pinned" || method == "hash" || method == "exactFilename";
}

void setIfDifferent(std::optional<int32_t>& field, int32_t value, bool& changed) {
    if (field != value) {
        field = value;
        changed = true;
    }
}

// The findings applied to the stored game, under the store lock; true when what matters changed.
bool writeFindings(const ScrapeFacts& facts, const Findings& found) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    if (coverJobsClosing()) return false;
    const Game* stored = store.findGame(facts.game.id);
    if (stored == nullptr) return false;  // removed meanwhile: not brought back
    Game game = *stored;
    bool changed = false;

    // Without any answer the stamps would keep the game from being tried again when the
    // services can be reached.
    if (!found.unreachable) {
        for (std::optional<double> Game::*time : checkTimes()) game.*time = facts.game.*time;
    }
    if (const std::optional<Match>& match = found.screenScraper.match) {
        setIfDifferent(game.screenScraperGameId, match->gameId, changed);
        setIfDifferent(game.screenScraperSystemId, match->systemId, changed);
        const std::string title = trim(match->title);
        if (!title.empty() && title != game.title &&
            (renamesWithoutCheck(found.screenScraper.method) || titles::volumesAgree(facts.query, title))) {
            game.title = title;
            changed = true;
        }
    } else if (found.hit) {
        const std::string title = trim(found.hit->title);
        if (!title.empty() && title != game.title && titles::titlesMatch(facts.query, title)) {
            game.title = title;
            changed = true;
        }
    }

    std::vector<std::string> options = game.coverImageOptions;
    auto listed = [&](const std::string& path) { return std::find(options.begin(), options.end(), path) != options.end(); };
    if (!facts.localCover.empty() && !listed(facts.localCover)) {
        options.insert(options.begin(), facts.localCover);
        changed = true;
    }
    // The source names where the cover came from, so it changes only with a cover that arrived.
    if (!found.downloaded.empty()) {
        if (!listed(found.downloaded)) {
            options.push_back(found.downloaded);
            changed = true;
        }
        if (!found.source.empty() && found.source != game.remoteCoverSource) {
            game.remoteCoverSource = found.source;
            changed = true;
        }
    }

    const std::string oldCover = game.coverImageURLString;
    game.coverImageOptions = std::move(options);
    std::string cover = oldCover;
    const std::string& first = facts.preferDownloaded ? found.downloaded : facts.localCover;
    const std::string& second = facts.preferDownloaded ? facts.localCover : found.downloaded;
    if (!first.empty()) {
        cover = first;
    } else if (!second.empty()) {
        cover = second;
    }
    if (cover.empty() && !game.coverImageOptions.empty()) cover = game.coverImageOptions.front();
    game.coverImageURLString = cover;
    game.normalizeCoverOptions();
    if (!found.unreachable) game.metadataLastFetchAt = currentTime();
    if (game != *stored) store.upsertGame(game);

    if (cover == oldCover && !changed) return false;
    discsets::shareCoverWithSet(store, facts.game.id);
    return true;
}

}  // namespace

bool scrapeOneGame(const std::string& gameId, RejectedProviders& rejected, bool* unreachable) {
    if (coverJobsClosing()) return false;
    std::optional<ScrapeFacts> facts = gatherFacts(gameId);
    if (!facts) return false;
    Reach reach;
    Findings found;
    {
        Reach screenScraper;
        found.screenScraper = askScreenScraper(*facts, screenScraper);
        if (screenScraper.answered || screenScraper.unreachable) rejected.reached[Provider::ScreenScraper].add(screenScraper);
        reach.add(screenScraper);
    }
    const std::optional<Match>& match = found.screenScraper.match;
    const bool screenScraperImage = match && !match->imageUrl.empty();
    if (!screenScraperImage && !found.screenScraper.choiceQueued) {
        found.hit = askFallbackProviders(*facts, rejected, reach);
    }

    std::string image;
    if (screenScraperImage) {
        image = match->imageUrl;
        found.source = "screenscraper";
    } else if (found.hit) {
        image = found.hit->imageUrl;
        found.source = found.hit->source;
    }
    if (coverJobsClosing()) return false;
    // Downloaded before the store lock is taken: the library stays usable meanwhile.
    if (!image.empty()) found.downloaded = ensureLocalImage(image);

    // An image comes only from an answer, so its download cannot change what was reached.
    found.unreachable = reach.nothingReached();
    if (unreachable != nullptr) *unreachable = found.unreachable;
    return writeFindings(*facts, found);
}

}  // namespace qn::covers
