/*
 * Writes the text of an IGDB search, turns the sign-in and games answers into plain structs, and
 * picks one cover from the games read. readIgdbGames settles image addresses and region codes
 * while it reads, so bestIgdbCover works on finished strings and sees no JSON. Odd members read as
 * empty and an entry without id or name is dropped, so one bad entry does not cost the others. The
 * functions share constant tables but no changing state.
 */
#include "covers/igdb_answers.h"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "covers/json_readers.h"
#include "covers/service_base.h"
#include "foundation/encoding.h"
#include "foundation/text.h"
#include "library/scan/title_match.h"

namespace qn::covers {
namespace {

// A member that should hold a list: anything else reads as an empty one.
const nlohmann::json& listMember(const nlohmann::json& value, const char* name) {
    static const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json* found = findMember(value, name);
    return found && found->is_array() ? *found : empty;
}

// Entries without a usable name stay in as "", so the result is as long as the list:
// [5,{"name":"DS"}] gives "" and "DS".
std::vector<std::string> namesOf(const nlohmann::json& list) {
    std::vector<std::string> names;
    for (const nlohmann::json& entry : list) names.push_back(stringMember(entry, "name"));
    return names;
}

std::string coverOf(const nlohmann::json& value) {
    const nlohmann::json* found = findMember(value, "cover");
    return found ? igdbCoverUrl(*found) : std::string();
}

}  // namespace

std::string igdbQueryBody(const std::string& title, const std::string& platformIds) {
    // Backslashes must go first. A lone quote becomes \" this way; in the other order its new
    // backslash would be doubled as well, and the quote would end the search text early.
    const std::string escaped = replaceAll(replaceAll(title, "\\", "\\\\"), "\"", "\\\"");
    std::string body = "search \"" + escaped + "\";\n";
    body += "fields name,platforms.name,cover.image_id,alternative_names.name,game_localizations.name,"
            "game_localizations.region.identifier,game_localizations.cover.image_id;\n";
    // The ids go in as they are, so they must already be a comma-separated list such as "19,20".
    // Without ids the line is left out, because an empty filter would not be a valid list.
    if (!platformIds.empty()) body += "where platforms = (" + platformIds + ");\n";
    body += "limit 20;";
    return body;
}

std::string igdbRegionCode(const std::string& identifier) {
    static const std::pair<const char*, const char*> kRegions[] = {
        {"north_america", "us"}, {"europe", "eu"},    {"worldwide", "wor"},  {"japan", "jp"},
        {"korea", "kr"},         {"australia", "au"}, {"new_zealand", "au"},
    };
    // The table is in lower case, so "North_America" is lowered and found as "us"; "north america"
    // with a blank is not found.
    const std::string lower = toLower(identifier);
    for (const auto& [name, code] : kRegions) {
        if (lower == name) return code;
    }
    return {};
}

std::string igdbCoverUrl(const nlohmann::json& cover) {
    const std::string imageId = stringMember(cover, "image_id");
    if (imageId.empty()) return {};
    // The id comes from the answer: encoded, it can only name a file in the covers folder.
    return serviceBase("igdb_images", "https://images.igdb.com") + "/igdb/image/upload/t_cover_big_2x/" +
           urlEncode(imageId) + ".jpg";
}

std::optional<std::vector<IgdbGame>> readIgdbGames(const nlohmann::json& answer) {
    // Keeps "no answer" apart from "no games": an empty array goes on and gives an empty list.
    if (!answer.is_array()) return std::nullopt;
    std::vector<IgdbGame> games;
    for (const nlohmann::json& element : answer) {
        const std::optional<int32_t> id = intMember(element, "id");
        // Trimmed before the test for empty, so a name made of blanks drops the entry too.
        std::string name = trim(stringMember(element, "name"));
        if (!id || name.empty()) continue;
        IgdbGame game;
        game.id = *id;
        game.name = std::move(name);
        game.coverUrl = coverOf(element);
        game.alternativeNames = namesOf(listMember(element, "alternative_names"));
        for (const nlohmann::json& entry : listMember(element, "game_localizations")) {
            IgdbLocalization localization;
            localization.name = stringMember(entry, "name");
            // Without a known region the edition is still kept: bestIgdbCover passes over its
            // cover, but its name can still match the query.
            if (const nlohmann::json* region = findMember(entry, "region")) {
                localization.region = igdbRegionCode(stringMember(*region, "identifier"));
            }
            localization.coverUrl = coverOf(entry);
            game.localizations.push_back(std::move(localization));
        }
        game.platformNames = namesOf(listMember(element, "platforms"));
        games.push_back(std::move(game));
    }
    return games;
}

IgdbTokenAnswer readIgdbTokenAnswer(int status, const std::string& body) {
    IgdbTokenAnswer answer;
    // Decided by the status alone, whatever the body says. A 404 is past this range and stays a
    // plain failure, as do all early returns below, since the answer starts out as Failed.
    if (status >= 400 && status <= 403) {
        answer.outcome = IgdbTokenAnswer::Outcome::Refused;
        return answer;
    }
    if (status < 200 || status > 299) return answer;
    const std::optional<nlohmann::json> parsed = parseJson(body);
    if (!parsed || !parsed->is_object()) return answer;
    const auto token = parsed->find("access_token");
    // A token that is not text cannot be sent: the sign-in failed.
    if (token == parsed->end() || !token->is_string()) return answer;
    // Set only once the token is known to be text, so no other outcome ever carries one.
    answer.outcome = IgdbTokenAnswer::Outcome::Token;
    answer.token = token->get<std::string>();
    // A lifetime that is not a number is as good as none.
    if (const auto expires = parsed->find("expires_in"); expires != parsed->end() && expires->is_number()) {
        answer.lifetimeSeconds = expires->get<double>();
    }
    return answer;
}

std::optional<CoverHit> bestIgdbCover(const std::vector<IgdbGame>& games, const std::string& query,
                                      const std::vector<std::string>& regionOrder, bool withTitle) {
    const std::string foldedQuery = foldForSearch(query);
    std::vector<const IgdbGame*> ordered;
    for (const IgdbGame& game : games) ordered.push_back(&game);
    // Games named exactly like the query, after folding, move to the front; being stable, the step
    // keeps IGDB's order within both groups. For "chrono trigger", the list "Chrono Trigger 2",
    // "CHRONO TRIGGER" is tried in reverse.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](const IgdbGame* game) { return foldForSearch(game->name) == foldedQuery; });

    for (const IgdbGame* game : ordered) {
        // Kept apart from the other names because only a match of this name lets the title come
        // along.
        const bool nameMatches = titles::titlesMatch(query, game->name);
        bool otherMatches = std::any_of(game->alternativeNames.begin(), game->alternativeNames.end(),
                                        [&](const std::string& name) { return titles::titlesMatch(query, name); });
        for (const IgdbLocalization& localization : game->localizations) {
            if (!localization.name.empty() && titles::titlesMatch(query, localization.name)) otherMatches = true;
        }
        if (!nameMatches && !otherMatches) continue;

        // Place in the wanted order, address, region. Tuples compare from the left, so the
        // smallest has the most wanted region, and two covers of one region are settled by the
        // lower address, whatever their order in the answer.
        std::optional<std::tuple<size_t, std::string, std::string>> regional;
        for (const IgdbLocalization& localization : game->localizations) {
            if (localization.coverUrl.empty() || localization.region.empty()) continue;
            const auto place = std::find(regionOrder.begin(), regionOrder.end(), localization.region);
            if (place == regionOrder.end()) continue;
            std::tuple<size_t, std::string, std::string> candidate{static_cast<size_t>(place - regionOrder.begin()),
                                                                    localization.coverUrl, localization.region};
            if (!regional || candidate < *regional) regional = std::move(candidate);
        }

        std::string chosen;
        // With the order "eu", "us", an "eu" cover has place 0 and beats the game's own cover; a
        // "us" cover has place 1 and is used only when there is no own one.
        if (regional && std::get<0>(*regional) == 0) {
            chosen = std::get<1>(*regional);
        } else if (!game->coverUrl.empty()) {
            chosen = game->coverUrl;
        } else if (regional) {
            chosen = std::get<1>(*regional);
        } else {
            // A matching game without a usable cover does not end the search; the next one is
            // tried.
            continue;
        }
        return CoverHit{chosen, withTitle && nameMatches ? game->name : std::string(), "igdb"};
    }
    return std::nullopt;
}

}  // namespace qn::covers
