#pragma once
// Test support: answers of IGDB (and its sign-in service), SteamGridDB and TheGamesDB in the
// shapes the services send, for the fakes and the fuzz harness.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qn::test {

// The sign-in service's token answer; without expiresIn the lifetime is left out.
std::string igdbTokenAnswer(const std::string& token, std::optional<double> expiresIn = 5011271);
// Games: "Chrono Trigger" (id 1279, cover "co1wyy", two platforms, two alternative names of which
// one has no name, localizations: Europe with the game's own cover, japan with "co2jp1", and a
// "North_America" one without a name with "co3us1"), "Chrono Cross" with id "42" and blanks
// around its name and no cover, and two entries that are no games (blank name, no id).
std::string igdbGamesAnswer();

// A name search answer with the games "Chrono Trigger", "Chrono Trigger 2", ... ids 5000 + n.
std::string steamGridDbSearchAnswer(int games);
// A grid list answer with the grids (id, score) in that order, each at imageBase + "/grid/<id>.png".
std::string steamGridDbGridsAnswer(const std::vector<std::pair<int, int>>& grids,
                                   const std::string& imageBase = "https://cdn2.steamgriddb.com");

// A search answer with three games (SNES "Chrono Trigger" us with front and back box art, SNES
// "Chrono Trigger" eu with "BoxArt"/"Front", DS "Chrono Trigger DS" jp without box art), the
// platforms, and the allowance as given. Box art lies under imageBase + "/images/original/".
std::string theGamesDbAnswer(int remaining = 2981, int extra = 0,
                             const std::string& imageBase = "https://cdn.thegamesdb.net");

// Every answer above, for the fuzz harness.
std::vector<std::string> igdbTokenAnswerSamples();
std::vector<std::string> igdbGamesAnswerSamples();
std::vector<std::string> steamGridDbAnswerSamples();
std::vector<std::string> theGamesDbAnswerSamples();

}  // namespace qn::test
