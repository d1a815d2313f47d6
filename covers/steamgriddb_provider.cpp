/*
 * Describes SteamGridDB to the cover code as one record of callbacks and card texts. Its fallback
 * callbacks look for a single cover, by Steam app id or by title, and its search callback gathers
 * several candidates for a query. Both go through the client, which makes the requests and notes
 * failures in the Reach it is given, while the key is read and saved through the metadata
 * settings.
 */
#include "covers/steamgriddb_provider.h"

#include "covers/steamgriddb_client.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/title_keys.h"

namespace qn::covers {
namespace {

// How many games of a name search get their grids asked for by the cover search, and grids per
// game.
constexpr size_t kSteamGridDbSearchedGames = 6;
constexpr int kSteamGridDbGridsPerGame = 3;

bool steamGridDbKeyStored() { return !metadata::steamGridDbApiKey().empty(); }

// Applies only to games from the Steam library and needs no title. The hit's title stays empty
// because a grid list does not name the game.
std::optional<CoverHit> steamGridDbCoverBySteamId(const FallbackAsking& asking) {
    const Game& game = asking.game;
    if (storefrontFromKey(game.librarySourceID) != Storefront::Steam) return std::nullopt;
    // The client refuses an app id with anything but digits, so a stray space would cost the
    // lookup.
    const std::string appId = trim(game.storefrontGameID);
    if (appId.empty()) return std::nullopt;
    const std::vector<SteamGridDbGrid> grids = steamGridDbGrids("/grids/steam/" + appId, 1, asking.reach);
    if (grids.empty()) return std::nullopt;
    return CoverHit{grids.front().url, "", "steamgriddb"};
}

// The query trimmed, then with its bracketed parts joined in when that reads otherwise.
std::vector<std::string> steamGridDbTitles(const std::string& query) {
    const std::string title = trim(query);
    if (title.empty()) return {};
    std::vector<std::string> titles{title};
    // Added only when it differs, so the same title is not searched twice.
    if (std::string joined = titles::joinInlineBrackets(title); joined != title) titles.push_back(std::move(joined));
    return titles;
}

// The lookup cannot tell an answer without games from one without a fitting game.
FallbackAnswer searchSteamGridDbCover(const FallbackAsking& asking, const std::string& title, bool withTitle) {
    // The flag is true even when the lookup failed; a failure shows only in asking.reach.
    return {findSteamGridDbCover(title, withTitle, asking.reach), true};
}

// The Steam app's grids, then those of the first games of a name search.
void addSteamGridDbCandidates(const CoverQuery& query, std::vector<Match>& candidates, Reach& reach,
                              std::string& why) {
    // Kept apart from the caller's reach so that the refusal tested below comes from these
    // requests and not from earlier ones; it is merged in at the end.
    Reach asked;
    if (const std::string appId = trim(query.steamAppId); !appId.empty()) {
        for (const SteamGridDbGrid& grid : steamGridDbGrids("/grids/steam/" + appId, kSteamGridDbGridsPerGame, asked)) {
            // The query stands in for the unknown game name. The id is the grid's here but the
            // game's in the name search below, where up to three candidates share one id.
            candidates.push_back({"steamgriddb", grid.id, 0, "Steam", query.query, grid.url, ""});
        }
    }
    const std::vector<SteamGridDbGame> games = steamGridDbSearch(query.query, asked);
    // At most six games with three grids each, so 18 candidates beside the three of the Steam app.
    for (size_t i = 0; i < games.size() && i < kSteamGridDbSearchedGames; ++i) {
        const std::string path = "/grids/game/" + std::to_string(games[i].id);
        for (const SteamGridDbGrid& grid : steamGridDbGrids(path, kSteamGridDbGridsPerGame, asked)) {
            candidates.push_back({"steamgriddb", games[i].id, 0, "", games[i].name, grid.url, ""});
        }
    }
    // Other failures leave why as it was, and candidates already found are kept either way.
    if (asked.refused) why = "SteamGridDB rejected the API key.";
    reach.add(asked);
}

// Needs at least one entry, the card's only field. An empty one stores an empty key, which counts
// as not configured.
bool saveSteamGridDbKey(const std::vector<std::string>& typed, std::string& why) {
    return metadata::setSteamGridDbApiKey(trim(typed[0]), why);
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const ProviderRecord& steamGridDbProvider() {
    static const ProviderRecord record{
        .provider = Provider::SteamGridDB,
        .configured = steamGridDbKeyStored,
        .fallback = {.search = searchSteamGridDbCover,
                     .checkedAt = &Game::steamGridDBCheckedAt,
                     .platformIds = nullptr,
                     .byStoreId = steamGridDbCoverBySteamId,
                     .titles = steamGridDbTitles},
        .search = {.add = addSteamGridDbCandidates, .evenUnconfigured = false},
        .remainingLabel = nullptr,
        .credential = "key",
        .article = "a",
        .introduced = nullptr,
        .card =
            {
                .title = "SteamGridDB API key",
                .note = "The API key from your SteamGridDB profile preferences "
                        "(steamgriddb.com/profile/preferences/api).",
                .fields = {{"##sgdb", "API key", 300.0f, true, metadata::steamGridDbApiKey}},
                .saveButton = "Save key##sgdb",
                .save = saveSteamGridDbKey,
                .saved = "SteamGridDB key saved.",
            },
    };
    return record;
}

}  // namespace qn::covers
