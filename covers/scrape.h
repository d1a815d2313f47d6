#pragma once
// Fetching artwork and metadata for the games of the library.
#include <string>

namespace qn::covers {

// Asks for artwork of the games that still need it; reason says why ("launch" at start-up). When a
// scrape is already running the reason becomes its one pending request. Any thread.
void scrapeNewGames(std::string reason);

// Raises the running scrape's cancel request and returns the previous request (0 or 1). Any thread.
int cancelScrape();

}  // namespace qn::covers
