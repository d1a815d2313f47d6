#pragma once
// Test support: ScreenScraper answers in the shapes the service sends, for the fakes and the
// fuzz harness. Counts and ids come as text, as the service writes them; names and media come in
// both forms (lists of region entries, and objects named by type and region). Media addresses
// start with mediaBase, so a test can serve them from its own loopback service.
#include <string>
#include <vector>

namespace qn::test {

// jeuRecherche.php: "Sonic the Hedgehog" (a "wor" and a "us" name; box art only in "jp", a wheel
// in "us", a 3D box), a not-a-game entry and a second game on another system; the user's counts.
std::string screenScraperSearchAnswer(const std::string& mediaBase);
// jeuInfos.php: one game ("jeu") with "noms" and "medias" as objects and a numeric system id.
std::string screenScraperInfoAnswer(const std::string& mediaBase);
// The user's counts ("response" -> "ssuser"), values written as given (JSON texts), and one game.
std::string screenScraperCountsAnswer(const std::string& today, const std::string& max, const std::string& koToday,
                                      const std::string& koMax);

// Every answer above with a media base of the public service.
std::vector<std::string> screenScraperAnswerSamples();

}  // namespace qn::test
