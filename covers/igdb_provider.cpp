/*
 * Makes IGDB usable as a cover provider by filling one record with its functions and texts. The
 * fallback search picks a single cover for a game, while the candidate search lists every cover
 * found for a query. Both go through searchIgdb and report to a Reach whether an answer came and,
 * if not, what kind of failure it was. The record also describes the card on which the user enters
 * the client ID and secret.
 */
#include "covers/igdb_provider.h"

#include "covers/igdb_client.h"
#include "emulators/platform_ids.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {
namespace {

// The second value of the answer tells whether games were found. A failed search and an empty list
// both give false; only the reach tells them apart.
FallbackAnswer searchIgdbCover(const FallbackAsking& asking, const std::string& title, bool withTitle) {
    // Only the first search's refusal is heard of; the one with the shorter title follows an answer.
    LookupFailure failure = LookupFailure::Failed;
    std::string why;
    const std::optional<std::vector<IgdbGame>> games = searchIgdb(title, asking.platformIds, failure, why);
    // A refusal of the shorter title's search still counts as an answer, not as a refusal.
    if (!withTitle && failure == LookupFailure::Refused) failure = LookupFailure::Failed;
    asking.reach.add(games.has_value(), failure);
    if (!games || games->empty()) return {std::nullopt, false};
    return {bestIgdbCover(*games, title, asking.regions, withTitle), true};
}

// Each game's cover, then its regional covers that differ from it.
void addIgdbCandidates(const CoverQuery& query, std::vector<Match>& candidates, Reach& reach, std::string& why) {
    LookupFailure failure = LookupFailure::Failed;
    const std::optional<std::vector<IgdbGame>> games =
        searchIgdb(query.query, systems::igdbPlatformIds(query.platformSlugs, query.systemId), failure, why);
    // A 2xx answer that is no list leaves failure untouched, so it counts with its starting value,
    // Failed.
    reach.add(games.has_value(), failure);
    // After a failed search this is an empty list and no candidate is added.
    for (const IgdbGame& game : games.value_or(std::vector<IgdbGame>())) {
        // A game without a cover of its own can still add its regional ones below.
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
}

// Expects both values in the order of the card's fields, client ID first; reordering the fields
// means changing the indexes here.
bool saveIgdbKeys(const std::vector<std::string>& typed, std::string& why) {
    return metadata::setIgdbLogin(trim(typed[0]), trim(typed[1]), why);
}

}  // namespace

const ProviderRecord& igdbProvider() {
    // Built on the first call and kept for the rest of the process, so callers may hold the
    // reference. The card therefore gets functions for the ID and secret, not values, which would
    // stay as they were at that first call.
    static const ProviderRecord record{
        .provider = Provider::IGDB,
        .configured = igdbConfigured,
        .fallback = {.search = searchIgdbCover,
                     .checkedAt = &Game::igdbCheckedAt,
                     .platformIds = systems::igdbPlatformIds,
                     .byStoreId = nullptr,
                     .titles = nullptr},
        .search = {.add = addIgdbCandidates, .evenUnconfigured = false},
        .remainingLabel = nullptr,
        .credential = "key",
        .article = "an",
        .introduced = nullptr,
        .card =
            {
                .title = "IGDB keys",
                .note = "The client ID and secret of a Twitch developer application (dev.twitch.tv/console/apps).",
                .fields = {{"##igdbid", "Client ID", 300.0f, false, metadata::igdbClientId},
                           {"##igdbsecret", "Client secret", 300.0f, true, metadata::igdbClientSecret}},
                .saveButton = "Save keys##igdb",
                .save = saveIgdbKeys,
                .saved = "IGDB keys saved.",
            },
    };
    return record;
}

}  // namespace qn::covers
