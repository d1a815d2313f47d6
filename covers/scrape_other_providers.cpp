// The providers asked when ScreenScraper has no image for a game: IGDB, SteamGridDB and
// TheGamesDB, each with the game's title, then with the title cut after its sequel number.
#include <vector>

#include "covers/cover_time.h"
#include "covers/igdb_client.h"
#include "covers/quotas.h"
#include "covers/scrape_steps.h"
#include "covers/steamgriddb_client.h"
#include "covers/thegamesdb_client.h"
#include "emulators/catalog_match.h"
#include "emulators/platform_ids.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"

namespace qn::covers {
namespace {

// The title cut after its sequel number, when that is another title than the query.
std::optional<std::string> shorterTitle(const std::string& query) {
    std::optional<std::string> alt = titles::cutAfterSequelNumber(query);
    if (alt && equalsIgnoreCase(*alt, query)) return std::nullopt;
    return alt;
}

std::optional<CoverHit> askIgdb(ScrapeFacts& facts, const std::vector<std::string>& slugs,
                                RejectedProviders& rejected) {
    if (rejected.igdbRejected || !isAvailable(Provider::IGDB)) return std::nullopt;
    const std::string ids = systems::igdbPlatformIds(slugs, facts.system);
    if (!igdbConfigured() || ids.empty()) return std::nullopt;
    const std::vector<std::string> regions = metadata::regionPriority();
    std::string error;
    std::optional<CoverHit> hit;
    const std::optional<std::vector<IgdbGame>> games = searchIgdb(facts.query, ids, &error);
    if (!games || games->empty()) {
        if (error.find("rejected") != std::string::npos) rejected.igdbRejected = true;
    } else {
        hit = bestIgdbCover(*games, facts.query, regions, true);
        if (!hit) {
            if (const std::optional<std::string> alt = shorterTitle(facts.query)) {
                const std::optional<std::vector<IgdbGame>> more = searchIgdb(*alt, ids, nullptr);
                if (more && !more->empty()) hit = bestIgdbCover(*more, *alt, regions, false);
            }
        }
    }
    facts.game.igdbCheckedAt = currentTime();
    return hit;
}

std::optional<CoverHit> askSteamGridDb(ScrapeFacts& facts, RejectedProviders& rejected) {
    if (rejected.steamGridDbRejected || !isAvailable(Provider::SteamGridDB) || metadata::steamGridDbApiKey().empty()) {
        return std::nullopt;
    }
    const Game& game = facts.game;
    std::optional<CoverHit> hit;
    const std::string appId =
        storefrontFromKey(game.librarySourceID) == Storefront::Steam ? trim(game.storefrontGameID) : std::string();
    if (!appId.empty()) {
        const std::vector<SteamGridDbGrid> grids = steamGridDbGrids("/grids/steam/" + appId, 1, &rejected.steamGridDbRejected);
        if (!grids.empty()) hit = CoverHit{grids.front().url, "", "steamgriddb"};
    }
    if (!hit) {
        const std::string title = trim(facts.query);
        if (!title.empty()) {
            hit = findSteamGridDbCover(title, true, &rejected.steamGridDbRejected);
            if (const std::string joined = titles::joinInlineBrackets(title); !hit && joined != title) {
                hit = findSteamGridDbCover(joined, true, &rejected.steamGridDbRejected);
            }
            if (!hit) {
                if (const std::optional<std::string> alt = shorterTitle(title)) {
                    hit = findSteamGridDbCover(*alt, false, &rejected.steamGridDbRejected);
                }
            }
        }
    }
    facts.game.steamGridDBCheckedAt = currentTime();
    return hit;
}

std::optional<CoverHit> askTheGamesDb(ScrapeFacts& facts, const std::vector<std::string>& slugs) {
    const std::string ids = systems::theGamesDbPlatformIds(slugs, facts.system);
    if (metadata::theGamesDbApiKey().empty() || !isAvailable(Provider::TheGamesDB) || ids.empty()) return std::nullopt;
    const std::vector<std::string> regions = metadata::regionPriority();
    std::optional<CoverHit> hit;
    const std::optional<std::vector<TgdbGame>> games = searchTheGamesDb(facts.query, ids, false, nullptr);
    if (games && !games->empty()) {
        hit = bestTheGamesDbCover(*games, facts.query, regions, true);
        // The first search may have used up the month's allowance.
        if (!hit && isAvailable(Provider::TheGamesDB)) {
            if (const std::optional<std::string> alt = shorterTitle(facts.query)) {
                const std::optional<std::vector<TgdbGame>> more = searchTheGamesDb(*alt, ids, false, nullptr);
                if (more && !more->empty()) hit = bestTheGamesDbCover(*more, *alt, regions, false);
            }
        }
    }
    facts.game.theGamesDBCheckedAt = currentTime();
    return hit;
}

}  // namespace

std::optional<CoverHit> askOtherProviders(ScrapeFacts& facts, RejectedProviders& rejected) {
    std::vector<std::string> slugs;
    if (facts.emulator) {
        if (const std::optional<EmulatorPlatform> platform = emulatorPlatform(&*facts.emulator)) slugs = platform->platforms;
    }
    std::optional<CoverHit> hit = askIgdb(facts, slugs, rejected);
    if (!hit) hit = askSteamGridDb(facts, rejected);
    if (!hit) hit = askTheGamesDb(facts, slugs);
    return hit;
}

}  // namespace qn::covers
