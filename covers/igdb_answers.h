#pragma once
// What IGDB and its sign-in service send back, read forgivingly, the text query a search posts,
// and the choice of the one cover that fits a library game. Pure functions (the image address
// reads the "igdb_images" endpoint); any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "covers/providers.h"

namespace qn::covers {

// One regional edition of a game.
struct IgdbLocalization {
    std::string name;  // untrimmed; "" when absent
    std::string region;  // a region code ("us", "eu", ...) or ""
    std::string coverUrl;  // "" when it has no cover of its own
};

// One game of an IGDB answer.
struct IgdbGame {
    int32_t id = 0;
    std::string name;  // trimmed, never empty
    std::string coverUrl;  // "" when the game has no cover
    std::vector<std::string> alternativeNames;
    std::vector<IgdbLocalization> localizations;
    std::vector<std::string> platformNames;
};

// The search body: the title with backslashes doubled and quotes escaped, the fields, the
// platform filter when ids are given, and "limit 20;".
std::string igdbQueryBody(const std::string& title, const std::string& platformIds);

// The region code of a localization's region identifier (any letter case); "" outside the table.
std::string igdbRegionCode(const std::string& identifier);
// The image server's big cover address for a cover object with a non-empty "image_id", else "".
std::string igdbCoverUrl(const nlohmann::json& cover);
// The games of a games answer in its order (no id or a blank name: left out); no value when the
// answer is not an array.
std::optional<std::vector<IgdbGame>> readIgdbGames(const nlohmann::json& answer);

// What the token endpoint said: a token with its lifetime, a refusal of the credentials, or a
// failure.
struct IgdbTokenAnswer {
    enum class Outcome { Token, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    std::string token;  // may be empty: such a token is kept but never used
    double lifetimeSeconds = 3600;
};
IgdbTokenAnswer readIgdbTokenAnswer(int status, const std::string& body);

// The cover of the first game whose name (or another of its names) matches the query: a cover of
// the most wanted region, else the game's own, else a regional one further down the order. The
// hit's title is the game's name when withTitle is set and that name itself matched.
std::optional<CoverHit> bestIgdbCover(const std::vector<IgdbGame>& games, const std::string& query,
                                      const std::vector<std::string>& regionOrder, bool withTitle);

}  // namespace qn::covers
