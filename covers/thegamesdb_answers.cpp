/*
 * Turns a parsed TheGamesDB answer into plain structs and picks the cover that suits a library
 * game. The reader first finds the shared parts, that is the box art base, the images and the
 * platforms, and then joins them to each game by id. Absent or mistyped members become empty
 * values, so a damaged part costs only what depends on it. The chooser works on the resulting list
 * alone and relies on the reader having left boxartUrl empty where there is no usable image.
 * Nothing here keeps state between calls.
 */
#include "covers/thegamesdb_answers.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "covers/cover_addresses.h"
#include "covers/json_readers.h"
#include "foundation/text.h"
#include "library/scan/title_match.h"

namespace qn::covers {
namespace {

// Static, because objectMember hands out references to it that have to outlive the call.
const nlohmann::json& emptyObject() {
    static const nlohmann::json empty(nlohmann::json::object());
    return empty;
}

// The member when it is an object; a missing member, or one of another type, reads as empty.
const nlohmann::json& objectMember(const nlohmann::json& value, const char* name) {
    // The result refers either into value or to the shared empty object, so lookups can be chained
    // without null checks, but value must outlive it.
    const nlohmann::json* found = findMember(value, name);
    return found && found->is_object() ? *found : emptyObject();
}

std::string frontBoxart(const nlohmann::json& images, const std::string& prefix, int32_t gameId) {
    // The images are grouped under the game id written as text: game 1 is found under "1".
    const nlohmann::json* list = findMember(images, std::to_string(gameId).c_str());
    if (list == nullptr || !list->is_array()) return {};
    for (const nlohmann::json& image : *list) {
        const std::string fileName = stringMember(image, "filename");
        if (toLower(stringMember(image, "type")) != "boxart" || toLower(stringMember(image, "side")) != "front" ||
            fileName.empty()) {
            continue;
        }
        const std::string address = prefix + fileName;
        // The first front image with a file name decides. If its address is not accepted the game
        // gets no box art, and later images are not tried.
        return isWebCoverAddress(address) ? address : std::string();
    }
    return {};
}

}  // namespace

// Several ids share a code, so results with ids 6 and 8 rank equally under "eu".
std::string theGamesDbRegion(std::optional<int32_t> regionId) {
    if (!regionId) return {};
    switch (*regionId) {
    case 1:
    case 2:
    case 3: return "us";
    case 4: return "jp";
    case 5: return "kr";
    case 6:
    case 8: return "eu";
    case 7: return "au";
    case 9: return "wor";
    default: return {};
    }
}

std::vector<TgdbGame> readTheGamesDbGames(const nlohmann::json& answer) {
    const nlohmann::json& include = objectMember(answer, "include");
    const nlohmann::json& boxart = objectMember(include, "boxart");
    const std::string prefix = stringMember(objectMember(boxart, "base_url"), "original");
    const nlohmann::json& images = objectMember(boxart, "data");
    const nlohmann::json& platforms = objectMember(objectMember(include, "platform"), "data");
    const nlohmann::json& data = objectMember(answer, "data");

    std::vector<TgdbGame> games;
    const nlohmann::json* list = findMember(data, "games");
    if (list == nullptr || !list->is_array()) return games;
    for (const nlohmann::json& entry : *list) {
        const std::optional<int32_t> id = intMember(entry, "id");
        std::string title = trim(stringMember(entry, "game_title"));
        // Both are required, since the id is the key to the box art and the title is what a result
        // is matched by.
        if (!id || title.empty()) continue;
        TgdbGame game;
        game.id = *id;
        game.title = std::move(title);
        game.regionId = intMember(entry, "region_id");
        if (const std::optional<int32_t> platform = intMember(entry, "platform")) {
            if (const nlohmann::json* named = findMember(platforms, std::to_string(*platform).c_str())) {
                game.platformName = stringMember(*named, "name");
            }
        }
        // Without a base the images are not looked up, and the game stays in the list with an
        // empty boxartUrl.
        if (!prefix.empty()) game.boxartUrl = frontBoxart(images, prefix, *id);
        games.push_back(std::move(game));
    }
    return games;
}

TgdbAllowance readTheGamesDbAllowance(const nlohmann::json& answer) {
    TgdbAllowance allowance;
    allowance.usedUp = intMember(answer, "code") == 403;
    allowance.refreshSeconds = intMember(answer, "allowance_refresh_timer");
    // Extra requests alone do not set remaining, so an answer with only extra_allowance leaves it
    // unset, meaning unknown and not 0.
    if (const std::optional<int32_t> remaining = intMember(answer, "remaining_monthly_allowance")) {
        // In 64 bits: two 32-bit counts may add up beyond one.
        const int64_t sum = static_cast<int64_t>(*remaining) + intMember(answer, "extra_allowance").value_or(0);
        // Clamped before narrowing: 2147483647 + 5 is 2147483652, which becomes 2147483647 and not
        // a negative count.
        allowance.remaining = static_cast<int32_t>(std::clamp<int64_t>(
            sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    return allowance;
}

std::optional<CoverHit> bestTheGamesDbCover(const std::vector<TgdbGame>& games, const std::string& title,
                                            const std::vector<std::string>& regionOrder, bool withTitle) {
    const std::string folded = foldForSearch(title);
    // Lower is better. With the order eu, us, an "eu" game ranks 0, a "us" game 1, and a region
    // that is unknown or not listed 3, behind every listed one. Such games can still win when
    // nothing better matches.
    const auto rank = [&](const TgdbGame& game) {
        const std::string code = theGamesDbRegion(game.regionId);
        const auto place = std::find(regionOrder.begin(), regionOrder.end(), code);
        return code.empty() || place == regionOrder.end() ? regionOrder.size() + 1
                                                          : static_cast<size_t>(place - regionOrder.begin());
    };
    // Points into games, which is not changed during the loop; the hit copies the strings out at
    // the end.
    const TgdbGame* best = nullptr;
    size_t bestRank = 0;
    bool bestEqual = false;
    size_t bestLength = 0;
    for (const TgdbGame& game : games) {
        if (game.boxartUrl.empty() || !titles::titlesMatch(title, game.title)) continue;
        const size_t gameRank = rank(game);
        const bool equal = foldForSearch(game.title) == folded;
        // Counted in wide characters and not in UTF-8 bytes, so an accented letter does not make a
        // title count as longer.
        const size_t length = utf8ToWide(game.title).size();
        // Region comes first, then the exact title, then length; a later test counts only when the
        // earlier ones tie. The comparisons are strict, so of two equal results the earlier one in
        // the answer stays.
        const bool better = best == nullptr || gameRank < bestRank ||
                            (gameRank == bestRank && equal && !bestEqual) ||
                            (gameRank == bestRank && equal == bestEqual && length < bestLength);
        if (better) {
            best = &game;
            bestRank = gameRank;
            bestEqual = equal;
            bestLength = length;
        }
    }
    if (best == nullptr) return std::nullopt;
    return CoverHit{best->boxartUrl, withTitle ? best->title : std::string(), "thegamesdb"};
}

}  // namespace qn::covers
