#pragma once
// The steps of scraping one game, shared by the pipeline's files.
#include <cstdint>
#include <optional>
#include <string>

#include "covers/providers.h"
#include "library/model/emulator.h"
#include "library/model/game.h"

namespace qn::covers {

// What one scrape knows of its game, worked out once before any service is asked.
struct ScrapeFacts {
    Game game;  // a copy; the other providers' check times are stamped into it
    std::optional<Emulator> emulator;
    std::string title;  // display title
    std::string stem;
    bool storeGame = false;
    std::optional<int32_t> system;
    bool preferDownloaded = false;
    std::string localCover;
    std::string query;
    std::string regionHint;
};

// What ScreenScraper gave: a game (maybe without image), how it was found, and whether the user
// was asked to pick the system instead.
struct ScreenScraperOutcome {
    std::optional<Match> match;
    // "pinned", "hash", "exactFilename", "autoAmbiguousSearch" or "search": whether the found
    // title may rename the game without a title check.
    std::string method = "search";
    bool choiceQueued = false;
};

// Each step adds to `reach` what its requests learnt of the services.
ScreenScraperOutcome askScreenScraper(const ScrapeFacts& facts, Reach& reach);
// The providers after ScreenScraper, in turn, until one has a cover; stamps the check time of
// each one asked into facts.game.
std::optional<CoverHit> askFallbackProviders(ScrapeFacts& facts, RejectedProviders& rejected, Reach& reach);

}  // namespace qn::covers
