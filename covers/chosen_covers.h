#pragma once
// Where the user decides instead of the scraper: the console of a game that ScreenScraper found on
// several systems (or leaving ScreenScraper out for that game), and a cover picked by hand from a
// search. The user's answer takes effect at once in the queue; the game itself is changed on a
// counted cover job, since a scan may hold the store lock for seconds and the screens must not wait.
#include <optional>
#include <string>

#include "covers/providers.h"

namespace qn::covers {

// Removes every queued console choice of the game before it returns. Then, on a job: with a choice,
// the game is pinned to the choice's ScreenScraper game and system, its skip flag cleared, and it is
// scraped again (which says "Cover updated." or "No new cover found."); without one, ScreenScraper is
// left out of the game's scrapes until a later choice or a clearing of all scraped covers. A game
// removed meanwhile is dropped without a word.
void resolveConsoleChoice(const std::string& gameId, const std::optional<Match>& choice);

// Returns at once. On a job: the match's image is fetched (a local path is taken as it is), put
// first among the game's covers and shared with its disc set; a web source becomes the game's cover
// source, a ScreenScraper one also pins its ids; with rename, a non-blank match title becomes the
// game's title. Says "Cover applied.", or "That cover could not be downloaded." and changes nothing.
void applyChosenCover(const std::string& gameId, const Match& match, bool rename);

}  // namespace qn::covers
