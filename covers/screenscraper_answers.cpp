/*
 * Turns parsed ScreenScraper answers into Match values and request counts. gamesOf finds the game
 * objects in an answer, and matchFromGame builds a match from one of them, taking its title from
 * gameName and its image from bestMediaUrl. The same region list, best region first, steers both
 * title and image. isNotGame is a separate test that matchFromGame does not run, so callers have
 * to apply it themselves. The game lists hold pointers into the answer, which must outlive them
 * and stay unchanged.
 */
#include "covers/screenscraper_answers.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "covers/cover_addresses.h"
#include "covers/json_readers.h"
#include "emulators/systems.h"
#include "foundation/text.h"

namespace qn::covers {
namespace {

// An unlisted region gets the list's size and so sorts after every listed one: with {"eu", "us"},
// "us" gives 1 and "jp" gives 2.
int regionIndexOf(const std::string& region, const RegionOrder& regions) {
    const auto found = std::find(regions.begin(), regions.end(), region);
    return static_cast<int>(found - regions.begin());
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The order of names is the order of preference; a name without a readable number passes the turn
// to the next.
std::optional<int32_t> firstInt(const nlohmann::json& game, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (std::optional<int32_t> value = intMember(game, name)) return value;
    }
    return std::nullopt;
}

}  // namespace

// Handles a list under "jeux" and a single object under "jeu". An empty list doesn't count, so
// "jeu" is still looked at. The pointers refer to the node's own elements; nothing is copied.
std::vector<const nlohmann::json*> collectGames(const nlohmann::json& node) {
    std::vector<const nlohmann::json*> games;
    if (const nlohmann::json* list = findMember(node, "jeux"); list && list->is_array() && !list->empty()) {
        for (const nlohmann::json& game : *list) games.push_back(&game);
    } else if (const nlohmann::json* game = findMember(node, "jeu"); game && game->is_object()) {
        games.push_back(game);
    }
    return games;
}

std::vector<const nlohmann::json*> gamesOf(const nlohmann::json& answer) {
    if (const nlohmann::json* response = findMember(answer, "response"); response && response->is_object()) {
        std::vector<const nlohmann::json*> games = collectGames(*response);
        // Falls back to the top level of the answer when "response" is absent or holds no games.
        if (!games.empty()) return games;
    }
    return collectGames(answer);
}

// An entry is ruled out by its flag, given as a boolean or as text in any letter case, or by a
// marker within its name.
bool isNotGame(const nlohmann::json& game, const RegionOrder& regions) {
    if (const nlohmann::json* flag = findMember(game, "notgame")) {
        if (flag->is_boolean() && flag->get<bool>()) return true;
        if (flag->is_string() && toLower(flag->get<std::string>()) == "true") return true;
    }
    // Both names are checked because gameName prefers an entry of "noms" and may never look at the
    // plain "nom".
    for (const std::string& name : {stringMember(game, "nom"), gameName(game, regions)}) {
        const std::string upper = toUpper(name);
        if (contains(upper, "ZZZ(NOTGAME)") || contains(upper, "ZZZNOTGAME")) return true;
    }
    return false;
}

std::string nameText(const nlohmann::json& entry) {
    std::string text = stringMember(entry, "text");
    return text.empty() ? stringMember(entry, "nom") : text;
}

// Reads "noms" as a list of entries or as an object with one member per region. If neither yields
// a text, the plain "nom" is used, which may be empty.
std::string gameName(const nlohmann::json& game, const RegionOrder& regions) {
    if (const nlohmann::json* names = findMember(game, "noms")) {
        if (names->is_array()) {
            // Regions form the outer loop, so their order beats the order of the entries: with
            // {"eu", "us"}, an "eu" name wins even if "us" is listed first. The entry's region is
            // lowercased, so the region list must be lowercase too.
            for (const std::string& region : regions) {
                for (const nlohmann::json& entry : *names) {
                    if (toLower(trim(stringMember(entry, "region"))) != region) continue;
                    if (std::string text = nameText(entry); !text.empty()) return text;
                }
            }
            // No preferred region has a name, so the first non-empty one of any region will do.
            for (const nlohmann::json& entry : *names) {
                if (std::string text = nameText(entry); !text.empty()) return text;
            }
        } else if (names->is_object()) {
            for (const std::string& region : regions) {
                if (std::string text = stringMember(*names, ("nom_" + region).c_str()); !text.empty()) return text;
            }
            for (const auto& [name, value] : names->items()) {
                if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
            }
        }
    }
    return stringMember(game, "nom");
}

// An empty result means that the value is not an address. collectMediaTree relies on this to know
// when to go deeper. Addresses starting with "//" lack a scheme and get https.
std::string mediaUrl(const nlohmann::json& value) {
    if (!value.is_string()) return {};
    const std::string text = trim(value.get<std::string>());
    if (startsWith(text, "//")) return "https:" + text;
    return isWebCoverAddress(text) ? text : std::string();
}

// Lower is better, and 90 tells callers to leave the image out. The type must already be
// lowercase. "wheel-carbon" fails the wheel test, matches none of the later ones and ends at 90.
// "ss" is compared whole, since so short a text could occur inside other types.
int mediaRank(const std::string& lowerType) {
    if (lowerType == "box-2d" || contains(lowerType, "boitier_2d") || contains(lowerType, "box2d")) return 0;
    if (contains(lowerType, "wheel") && !contains(lowerType, "carbon") && !contains(lowerType, "steel")) return 1;
    if (contains(lowerType, "marquee")) return 2;
    if (lowerType == "ss" || lowerType == "sstitle") return 3;
    if (contains(lowerType, "fanart")) return 4;
    if (contains(lowerType, "screenshot")) return 5;
    return 90;
}

// Walks nested objects and lists, where the member's name stands in for the type and region
// fields. Addresses count only as object members, because a bare string in a list has no name to
// rank.
void collectMediaTree(const nlohmann::json& node, const RegionOrder& regions, std::vector<MediaCandidate>& out) {
    if (node.is_object()) {
        // The library keeps members in byte order of their names, the order the walk needs.
        for (const auto& [name, value] : node.items()) {
            const std::string url = mediaUrl(value);
            if (url.empty()) {
                collectMediaTree(value, regions, out);
                continue;
            }
            const std::string lowerName = toLower(name);
            const int rank = mediaRank(lowerName);
            if (rank == 90) continue;
            int regionIndex = static_cast<int>(regions.size());
            // The first listed region found in the name wins. With {"eu", "us"},
            // "media_boitier_2d_us" gets rank 0 and region 1, while a name without a listed region
            // keeps 2 and sorts last.
            for (size_t i = 0; i < regions.size(); ++i) {
                if (contains(lowerName, ("_" + regions[i]).c_str())) {
                    regionIndex = static_cast<int>(i);
                    break;
                }
            }
            out.push_back({url, rank, regionIndex});
        }
    } else if (node.is_array()) {
        for (const nlohmann::json& element : node) collectMediaTree(element, regions, out);
    }
}

std::string bestMediaUrl(const nlohmann::json& game, const RegionOrder& regions) {
    const nlohmann::json* medias = findMember(game, "medias");
    if (!medias) return {};
    std::vector<MediaCandidate> candidates;
    if (medias->is_array()) {
        for (const nlohmann::json& entry : *medias) {
            if (!entry.is_object()) continue;
            const std::string type = toLower(stringMember(entry, "type"));
            const nlohmann::json* url = findMember(entry, "url");
            const std::string address = url ? mediaUrl(*url) : std::string();
            if (type.empty() || address.empty()) continue;
            const int rank = mediaRank(type);
            if (rank == 90) continue;
            candidates.push_back({address, rank, regionIndexOf(toLower(stringMember(entry, "region")), regions)});
        }
    } else {
        collectMediaTree(*medias, regions, candidates);
    }
    if (candidates.empty()) return {};
    // Region before type: a wheel of the best region beats box art of a later one.
    std::stable_sort(candidates.begin(), candidates.end(), [](const MediaCandidate& a, const MediaCandidate& b) {
        if (a.regionIndex != b.regionIndex) return a.regionIndex < b.regionIndex;
        return a.rank < b.rank;
    });
    // The sort is stable, so among images of equal region and type the one collected first wins.
    return candidates.front().url;
}

// Gives nothing unless both ids can be read. A missing name or image does not prevent a match: the
// title becomes "Unknown" and the address stays empty.
std::optional<Match> matchFromGame(const nlohmann::json& game, const RegionOrder& regions) {
    const std::optional<int32_t> gameId = firstInt(game, {"id", "jeuid", "gameid"});
    std::optional<int32_t> systemId = intMember(game, "systemeid");
    if (!systemId) {
        if (const nlohmann::json* system = findMember(game, "systeme")) {
            // "systeme" may be an object carrying an "id" or the number itself.
            systemId = system->is_object() ? intMember(*system, "id") : jsonInt(*system);
        }
    }
    if (!gameId || !systemId) return std::nullopt;

    std::string title = gameName(game, regions);
    if (title.empty()) title = "Unknown";
    // One after another over the whole text, as the service's own double encoding needs.
    const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"}, {"&apos;", "'"}, {"&#39;", "'"},
                                                            {"&quot;", "\""}, {"&lt;", "<"},  {"&gt;", ">"},
                                                            {"&nbsp;", " "}};
    // "&amp;" has to come first: "&amp;quot;" becomes "&quot;" in that pass and a quotation mark
    // in a later one.
    for (const auto& [entity, text] : entities) title = replaceAll(title, entity, text);

    Match match;
    match.source = "screenscraper";
    match.gameId = *gameId;
    match.systemId = *systemId;
    match.platform = systems::displayName(*systemId);
    match.title = std::move(title);
    match.imageUrl = bestMediaUrl(game, regions);
    return match;
}

UserCounts readUserCounts(const nlohmann::json& answer) {
    UserCounts counts;
    const nlohmann::json* response = findMember(answer, "response");
    const nlohmann::json* user = response ? findMember(*response, "ssuser") : nullptr;
    if (!user) return counts;
    // Set as soon as the user block exists, even if single counts in it can't be read; without the
    // block it keeps its default.
    counts.reported = true;
    counts.today = intMember(*user, "requeststoday");
    counts.max = intMember(*user, "maxrequestsperday");
    counts.koToday = intMember(*user, "requestskotoday");
    counts.koMax = intMember(*user, "maxrequestskoperday");
    return counts;
}

}  // namespace qn::covers
