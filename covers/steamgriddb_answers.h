#pragma once
// What SteamGridDB sends back, read forgivingly, the way a title goes into a search path, and
// how long a rate-limit answer pauses the service. Pure functions; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qn::covers {

// One game of a name search.
struct SteamGridDbGame {
    int32_t id = 0;
    std::string name;  // trimmed, never empty
};

// One portrait cover image of a game.
struct SteamGridDbGrid {
    int32_t id = 0;
    std::string url;  // an http(s) address, never empty
    int32_t score = 0;
};

// The title as one path segment: printable ASCII stays except # % / ?, every other byte
// (blank, controls, 0x7F, UTF-8 bytes) becomes %XX in upper-case hex.
std::string steamGridDbPathText(const std::string& title);

// The data of a 2xx answer: an object's "data" (an empty list without one, or when "success" is
// false); no value for anything but an object.
std::optional<nlohmann::json> steamGridDbData(const nlohmann::json& answer);

// The games of a name search's data, in its order (no id or a blank name: left out).
std::vector<SteamGridDbGame> readSteamGridDbGames(const nlohmann::json& data);
// The grids of a grid list's data, best score first (the service's order among equals), at most
// count of them. A grid without an id or an http(s) address is left out; no score counts as 0.
std::vector<SteamGridDbGrid> readSteamGridDbGrids(const nlohmann::json& data, int count);

// Seconds a 429 answer pauses the service: its "retry-after" when a whole number above 4, 5 for
// smaller numbers, 60 without one or for any other text.
int steamGridDbRetryWait(const std::optional<std::string>& retryAfter);

}  // namespace qn::covers
