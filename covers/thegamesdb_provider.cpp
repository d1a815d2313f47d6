/*
 * Connects the TheGamesDB search to the two ways covers are looked for. The automatic fallback
 * wants the one best cover for a title, while the search by hand collects every game that has box
 * art as a candidate. Both go through the same client call and report its outcome to a Reach. The
 * record at the end hands these functions to the rest of the program, along with the texts and the
 * save action of the key's settings card.
 */
#include "covers/thegamesdb_provider.h"

#include "covers/thegamesdb_client.h"
#include "emulators/platform_ids.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {
namespace {

bool theGamesDbKeyStored() { return !metadata::theGamesDbApiKey().empty(); }

FallbackAnswer searchTheGamesDbCover(const FallbackAsking& asking, const std::string& title, bool withTitle) {
    LookupFailure failure = LookupFailure::Failed;
    std::string why;  // the fallback moves on to the next provider whatever the reason
    const std::optional<std::vector<TgdbGame>> games =
        searchTheGamesDb(title, asking.platformIds, false, failure, why);
    // Comes before the early return, so that failed and empty searches are reported too.
    asking.reach.add(games.has_value(), failure);
    // The flag says whether the service named a game at all. It is true below even when
    // bestTheGamesDbCover finds no cover among the games.
    if (!games || games->empty()) return {std::nullopt, false};
    return {bestTheGamesDbCover(*games, title, asking.regions, withTitle), true};
}

void addTheGamesDbCandidates(const CoverQuery& query, std::vector<Match>& candidates, Reach& reach,
                             std::string& why) {
    // Without a system the user asked for every platform; the emulator's slugs must not narrow it.
    const std::string platformIds =
        query.systemId ? systems::theGamesDbPlatformIds(query.platformSlugs, query.systemId) : std::string();
    LookupFailure failure = LookupFailure::Failed;
    // Platform names are requested here, unlike in the fallback, because each candidate carries
    // one.
    const std::optional<std::vector<TgdbGame>> games = searchTheGamesDb(query.query, platformIds, true, failure, why);
    reach.add(games.has_value(), failure);
    // A failed search turns into an empty list, so `candidates` keeps what it already held.
    for (const TgdbGame& game : games.value_or(std::vector<TgdbGame>())) {
        if (game.boxartUrl.empty()) continue;
        candidates.push_back(
            {"thegamesdb", game.id, 0, game.platformName, game.title, game.boxartUrl, theGamesDbRegion(game.regionId)});
    }
}

// `typed` must not be empty: element 0 belongs to the single field of the card below.
bool saveTheGamesDbKey(const std::vector<std::string>& typed, std::string& why) {
    return metadata::setTheGamesDbApiKey(trim(typed[0]), why);
}

}  // namespace

const ProviderRecord& theGamesDbProvider() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const ProviderRecord record{
        .provider = Provider::TheGamesDB,
        .configured = theGamesDbKeyStored,
        .fallback = {.search = searchTheGamesDbCover,
                     .checkedAt = &Game::theGamesDBCheckedAt,
                     .platformIds = systems::theGamesDbPlatformIds,
                     .byStoreId = nullptr,
                     .titles = nullptr},
        .search = {.add = addTheGamesDbCandidates, .evenUnconfigured = false},
        .remainingLabel = "Monthly allowance left: ",
        .credential = "key",
        .article = "a",
        .introduced = nullptr,
        .card =
            {
                .title = "TheGamesDB API key",
                .note = "A public API key from TheGamesDB's forums (forums.thegamesdb.net). Each search counts "
                        "against its monthly allowance.",
                .fields = {{"##tgdb", "API key", 300.0f, true, metadata::theGamesDbApiKey}},
                .saveButton = "Save key##tgdb",
                .save = saveTheGamesDbKey,
                .saved = "TheGamesDB key saved.",
            },
    };
    return record;
}

}  // namespace qn::covers
