#pragma once
// What TheGamesDB sends back, read forgivingly: the games with their front box art and platform
// names, the monthly allowance it reports, and the choice of the one result that fits a library
// game. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "covers/providers.h"

namespace qn::covers {

// One search result.
struct TgdbGame {
    int32_t id = 0;
    std::string title;  // trimmed, never empty
    std::optional<int32_t> regionId;
    std::string platformName;  // "" when the platforms were not included or do not name it
    std::string boxartUrl;  // the first front box art, an http(s) address, or ""
};

// "us" for 1-3, "jp" 4, "kr" 5, "eu" 6 and 8, "au" 7, "wor" 9; "" for anything else or none.
std::string theGamesDbRegion(std::optional<int32_t> regionId);

// The games of an answer object in its order (no id or a blank title: left out). Members of the
// wrong type read as empty.
std::vector<TgdbGame> readTheGamesDbGames(const nlohmann::json& answer);

// The allowance an answer reports.
struct TgdbAllowance {
    bool usedUp = false;  // "code" 403: the month's requests are spent
    std::optional<int32_t> remaining;  // remaining + extra, when the remaining count is given
    std::optional<int32_t> refreshSeconds;
};
TgdbAllowance readTheGamesDbAllowance(const nlohmann::json& answer);

// The matching result with box art of the best region of the order, then the one named exactly
// as the title, then the shortest title. The hit carries its title when withTitle.
std::optional<CoverHit> bestTheGamesDbCover(const std::vector<TgdbGame>& games, const std::string& title,
                                            const std::vector<std::string>& regionOrder, bool withTitle);

}  // namespace qn::covers
