#include "covers/cover_search.h"

#include "covers/igdb_client.h"
#include "covers/screenscraper_lookups.h"
#include "covers/steamgriddb_client.h"
#include "covers/thegamesdb_client.h"
#include "emulators/platform_ids.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {
namespace {

// How many games of a SteamGridDB name search get their grids asked for, and grids per game.
constexpr size_t kSteamGridDbGames = 6;
constexpr int kGridsPerGame = 3;

void addMessage(std::vector<std::string>& messages, const std::string& text) {
    if (!text.empty()) messages.push_back(text);
}

void addScreenScraper(const std::string& query, std::optional<int32_t> systemId, const std::string& regionCode,
                      std::vector<Match>& candidates, std::vector<std::string>& messages) {
    std::string error;
    std::vector<Match> found = searchScreenScraper(query, systemId, &error, regionCode);
    if (found.empty() && systemId) found = searchScreenScraper(query, std::nullopt, &error, regionCode);
    for (Match& match : found) {
        if (!match.imageUrl.empty()) candidates.push_back(std::move(match));
    }
    addMessage(messages, error);
}

void addIgdb(const std::string& query, std::optional<int32_t> systemId, const std::vector<std::string>& slugs,
             std::vector<Match>& candidates, std::vector<std::string>& messages) {
    if (!igdbConfigured()) return;
    LookupError error;
    const std::optional<std::vector<IgdbGame>> games =
        searchIgdb(query, systems::igdbPlatformIds(slugs, systemId), &error);
    for (const IgdbGame& game : games.value_or(std::vector<IgdbGame>())) {
        if (!game.coverUrl.empty()) {
            candidates.push_back({"igdb", game.id, 0, game.platformNames.empty() ? "" : game.platformNames.front(),
                                  game.name, game.coverUrl, ""});
        }
        for (const IgdbLocalization& localization : game.localizations) {
            if (localization.coverUrl.empty() || localization.coverUrl == game.coverUrl) continue;
            candidates.push_back({"igdb", game.id, 0, "", localization.name.empty() ? game.name : localization.name,
                                  localization.coverUrl, localization.region});
        }
    }
    addMessage(messages, error.message);
}

void addSteamGridDb(const std::string& query, const std::string& steamAppId, std::vector<Match>& candidates,
                    std::vector<std::string>& messages) {
    if (metadata::steamGridDbApiKey().empty()) return;
    bool rejected = false;
    if (const std::string appId = trim(steamAppId); !appId.empty()) {
        for (const SteamGridDbGrid& grid : steamGridDbGrids("/grids/steam/" + appId, kGridsPerGame, &rejected)) {
            candidates.push_back({"steamgriddb", grid.id, 0, "Steam", query, grid.url, ""});
        }
    }
    const std::vector<SteamGridDbGame> games = steamGridDbSearch(query, &rejected);
    for (size_t i = 0; i < games.size() && i < kSteamGridDbGames; ++i) {
        const std::string path = "/grids/game/" + std::to_string(games[i].id);
        for (const SteamGridDbGrid& grid : steamGridDbGrids(path, kGridsPerGame, &rejected)) {
            candidates.push_back({"steamgriddb", games[i].id, 0, "", games[i].name, grid.url, ""});
        }
    }
    if (rejected) messages.push_back("SteamGridDB rejected the API key.");
}

void addTheGamesDb(const std::string& query, std::optional<int32_t> systemId, const std::vector<std::string>& slugs,
                   std::vector<Match>& candidates, std::vector<std::string>& messages) {
    if (metadata::theGamesDbApiKey().empty()) return;
    // Without a system the user asked for every platform; the emulator's slugs must not narrow it.
    const std::string platformIds = systemId ? systems::theGamesDbPlatformIds(slugs, systemId) : std::string();
    std::string error;
    const std::optional<std::vector<TgdbGame>> games = searchTheGamesDb(query, platformIds, true, &error);
    for (const TgdbGame& game : games.value_or(std::vector<TgdbGame>())) {
        if (game.boxartUrl.empty()) continue;
        candidates.push_back(
            {"thegamesdb", game.id, 0, game.platformName, game.title, game.boxartUrl, theGamesDbRegion(game.regionId)});
    }
    addMessage(messages, error);
}

}  // namespace

std::vector<Match> searchCovers(const std::string& query, std::optional<int32_t> systemId,
                                const std::vector<std::string>& platformSlugs, const std::string& steamAppId,
                                const std::string& regionCode, std::vector<std::string>& messages) {
    const std::string trimmed = trim(query);
    if (trimmed.empty()) return {};
    std::vector<Match> candidates;
    addScreenScraper(trimmed, systemId, regionCode, candidates, messages);
    addIgdb(trimmed, systemId, platformSlugs, candidates, messages);
    addSteamGridDb(trimmed, steamAppId, candidates, messages);
    addTheGamesDb(trimmed, systemId, platformSlugs, candidates, messages);
    return candidates;
}

}  // namespace qn::covers
