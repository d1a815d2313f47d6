#include "covers/other_providers.h"

#include "covers/igdb_client.h"
#include "covers/steamgriddb_client.h"
#include "covers/thegamesdb_client.h"
#include "emulators/platform_ids.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/title_keys.h"

namespace qn::covers {
namespace {

std::vector<std::string> theQuery(const std::string& query) { return {query}; }

OtherAnswer searchIgdbCover(const OtherAsking& asking, const std::string& title, bool withTitle) {
    // Only the first search's refusal is heard of; the one with the shorter title follows an answer.
    LookupError error;
    const std::optional<std::vector<IgdbGame>> games = searchIgdb(title, asking.platformIds, withTitle ? &error : nullptr);
    if (!games || games->empty()) {
        if (error.kind == LookupFailure::Refused) asking.refused = true;
        return {std::nullopt, false};
    }
    return {bestIgdbCover(*games, title, asking.regions, withTitle), true};
}

std::optional<CoverHit> steamGridDbBySteamId(const OtherAsking& asking) {
    const Game& game = asking.game;
    if (storefrontFromKey(game.librarySourceID) != Storefront::Steam) return std::nullopt;
    const std::string appId = trim(game.storefrontGameID);
    if (appId.empty()) return std::nullopt;
    const std::vector<SteamGridDbGrid> grids = steamGridDbGrids("/grids/steam/" + appId, 1, &asking.refused);
    if (grids.empty()) return std::nullopt;
    return CoverHit{grids.front().url, "", "steamgriddb"};
}

// The query trimmed, then with its bracketed parts joined in when that reads otherwise.
std::vector<std::string> steamGridDbTitles(const std::string& query) {
    const std::string title = trim(query);
    if (title.empty()) return {};
    std::vector<std::string> titles{title};
    if (std::string joined = titles::joinInlineBrackets(title); joined != title) titles.push_back(std::move(joined));
    return titles;
}

// The lookup cannot tell an answer without games from one without a fitting game.
OtherAnswer searchSteamGridDbCover(const OtherAsking& asking, const std::string& title, bool withTitle) {
    return {findSteamGridDbCover(title, withTitle, &asking.refused), true};
}

OtherAnswer searchTheGamesDbCover(const OtherAsking& asking, const std::string& title, bool withTitle) {
    const std::optional<std::vector<TgdbGame>> games = searchTheGamesDb(title, asking.platformIds, false, nullptr);
    if (!games || games->empty()) return {std::nullopt, false};
    return {bestTheGamesDbCover(*games, title, asking.regions, withTitle), true};
}

}  // namespace

const std::vector<OtherProvider>& otherProviders() {
    static const std::vector<OtherProvider> providers = {
        {Provider::IGDB, &Game::igdbCheckedAt, &RejectedProviders::igdbRejected, systems::igdbPlatformIds, nullptr,
         theQuery, searchIgdbCover},
        {Provider::SteamGridDB, &Game::steamGridDBCheckedAt, &RejectedProviders::steamGridDbRejected, nullptr,
         steamGridDbBySteamId, steamGridDbTitles, searchSteamGridDbCover},
        {Provider::TheGamesDB, &Game::theGamesDBCheckedAt, nullptr, systems::theGamesDbPlatformIds, nullptr, theQuery,
         searchTheGamesDbCover},
    };
    return providers;
}

}  // namespace qn::covers
