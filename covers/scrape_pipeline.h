#pragma once
// Scraping one library game: a local image beside it, ScreenScraper (by pinned ids, by the file's
// hashes, by file name and size, or by a title search), then the other providers in turn while
// no image was found; the result (ids, a better title, the cover, its options and source,
// the time of the attempt) is written into the game and shared with its disc set. A title search
// that stays ambiguous between systems is decided automatically or queued for the user.
#include <string>

#include "covers/providers.h"

namespace qn::covers {

// True when the game's cover, ScreenScraper ids, title, cover options or cover source changed;
// false otherwise and when the game does not exist. Blocks for many seconds at worst (web
// requests); never on the UI thread. No store lock is held while a service is asked. When no
// service could be reached at all, the attempt leaves no time stamp, so the game is tried again
// later; once the program is closing, nothing is written. unreachable, when given, tells whether
// that happened.
bool scrapeOneGame(const std::string& gameId, RejectedProviders& rejected, bool* unreachable = nullptr);

}  // namespace qn::covers
