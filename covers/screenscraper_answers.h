#pragma once
// Reading ScreenScraper's answers: the games of an answer, whether an entry is a game at all, the
// name and the cover address best for a region order (lower-case region codes, best first), and
// one game as a candidate. Members of the wrong type read as missing; nothing here throws.
// Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "covers/providers.h"

namespace qn::covers {

using RegionOrder = std::vector<std::string>;

// One usable media entry of a game.
struct MediaCandidate {
    std::string url;
    int rank = 90;  // mediaRank of its type
    int regionIndex = 0;  // its region's place in the order; the order's length when not in it
};

// The request counts the answer reports for the user ("response" -> "ssuser").
struct UserCounts {
    bool reported = false;  // the answer has an "ssuser" member
    std::optional<int32_t> today;  // "requeststoday"
    std::optional<int32_t> max;  // "maxrequestsperday"
    std::optional<int32_t> koToday;  // "requestskotoday"
    std::optional<int32_t> koMax;  // "maxrequestskoperday"
};

// The games in "response" when it has any, else at the answer's top level. The pointers point
// into the answer and live as long as it does.
std::vector<const nlohmann::json*> gamesOf(const nlohmann::json& answer);
// Every element of a non-empty "jeux" array, else the "jeu" object, else nothing.
std::vector<const nlohmann::json*> collectGames(const nlohmann::json& node);

// Marked "notgame", or named "ZZZ(NOTGAME)" / "ZZZNOTGAME" (any case).
bool isNotGame(const nlohmann::json& game, const RegionOrder& regions);
// An entry of a "noms" array: its "text", else its "nom".
std::string nameText(const nlohmann::json& entry);
// The name for the best region, else the first name there is, else "nom".
std::string gameName(const nlohmann::json& game, const RegionOrder& regions);

// A media value as an address: trimmed, "//host/..." made https, only http(s); else "".
std::string mediaUrl(const nlohmann::json& value);
// 0 box art, 1 wheel, 2 marquee, 3 screenshot ("ss", "sstitle"), 4 fan art, 5 other
// screenshots; 90 for a type that is never used as a cover.
int mediaRank(const std::string& lowerType);
// The usable addresses of a media tree (objects named by type and region, addresses as leaves).
void collectMediaTree(const nlohmann::json& node, const RegionOrder& regions, std::vector<MediaCandidate>& out);
// The address of the best media: the best region first, then the best type; "" when none.
std::string bestMediaUrl(const nlohmann::json& game, const RegionOrder& regions);

// The game as a "screenscraper" candidate; no value without a game id and a system id.
std::optional<Match> matchFromGame(const nlohmann::json& game, const RegionOrder& regions);

UserCounts readUserCounts(const nlohmann::json& answer);

}  // namespace qn::covers
