#pragma once
// "Search for Covers": a search for one game's cover across every cover provider, with the title,
// platform and region to search by, and the results as cards to pick from. The search runs on a
// background job; only the outcome of the latest search is kept, so a search started anew drops
// what an older one brings back. A pick downloads and applies the cover in the background.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "covers/providers.h"
#include "foundation/contracts.h"

namespace qn {

struct CoverSearchState {
    bool open = false;
    std::string gameId;
    std::string query;  // the "Title search" text
    int32_t systemId = 0;  // 0: any platform
    std::string region;  // a region code; "": the default region
    bool renameToTitle = false;
    bool searching = false;
    int32_t searchNumber = 0;  // of the latest search; counts on across openings
    std::vector<covers::Match> results;  // of the latest search, as it returned them
    std::vector<std::string> notes;  // what the providers said went wrong
    bool noProvider = false;   // the latest search had no provider to ask
    bool unreachable = false;  // it asked, and no provider answered
    std::vector<std::string> platformSlugs;  // of the game's emulator
    std::string steamAppId;  // for a game from the Steam storefront
    // A game asked for while a job held the library: opened as soon as it is free.
    std::optional<std::string> waitingGameId;
};

// What a finished search hands back to the UI thread.
struct CoverSearchOutcome {
    int32_t searchNumber = 0;
    std::vector<covers::Match> results;
    std::vector<std::string> notes;
    bool noProvider = false;
    bool unreachable = false;
};

// What the window says when the latest search found nothing: why, when the cause is known.
std::string nothingFoundText(const CoverSearchState& state);

// UI thread; alive for the whole run.
CoverSearchState& coverSearchState() QN_REQUIRES(uiThread);

// Opens the window for the game with a fresh state (the search number goes on) and starts a search
// by its title, system, platform slugs and Steam app id. A game id that matches no game changes
// nothing. While another thread holds the library the opening waits for a later frame. UI thread.
void openCoverSearch(const std::string& gameId) QN_REQUIRES(uiThread);

// Starts a search with the window's query, platform and region, superseding any running one. UI
// thread.
void runCoverSearch(CoverSearchState& state);

// Takes the outcome when it is the latest search's; an older one is dropped. UI thread.
void acceptCoverSearchOutcome(CoverSearchState& state, CoverSearchOutcome outcome);

// The window while it is open (and a waiting opening); Escape and the pad's B close it while it has
// the focus. UI thread, every frame.
void drawCoverSearchWindow() QN_REQUIRES(uiThread);

}  // namespace qn
