#pragma once
// What a cover provider's record holds (provider_records.h lists the records): how a scrape asks
// it for a cover, its part of the cover search, its card on the Cover Art and Metadata page and
// how the page's texts speak of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "covers/providers.h"
#include "library/model/game.h"

namespace qn::covers {

// What one fallback search of a provider is asked with.
struct FallbackAsking {
    const Game& game;
    std::string platformIds;  // the provider's platform filter for the game ("" for none)
    std::vector<std::string> regions;  // the user's region order, best first
    Reach& reach;  // what the provider's requests learnt of it: whether it answered or refused the login or key
};

// What one fallback search gave: a cover, and whether the answer listed games at all (a search
// that found none is not retried with a shorter title).
struct FallbackAnswer {
    std::optional<CoverHit> hit;
    bool listedGames = true;
};

// How a scrape asks the provider for a cover when ScreenScraper found no image for the game. The
// asking itself (skip a provider that refused the user's key, is paused or not configured, search
// the titles, retry with the title cut after its sequel number, stamp the time it was asked) is
// one loop for all providers (askFallbackProviders).
struct Fallback {
    // One search for the title; withTitle asks for the provider's title of the game in the hit.
    // Null: the provider is not asked here (ScreenScraper, which the scrape asks first its own way).
    FallbackAnswer (*search)(const FallbackAsking& asking, const std::string& title, bool withTitle) = nullptr;
    // The time the provider was last asked about the game; null: none is kept.
    std::optional<double> Game::*checkedAt = nullptr;
    // Its platform filter for the game's platforms and ScreenScraper system; a provider with a
    // filter is not asked for a game the filter leaves empty. Null: asked without one.
    std::string (*platformIds)(const std::vector<std::string>& slugs, std::optional<int32_t> system) = nullptr;
    // A cover found without a title search (a Steam game's own grids); null: none.
    std::optional<CoverHit> (*byStoreId)(const FallbackAsking& asking) = nullptr;
    // The titles searched, in turn, for the search query (null: the query alone); the first one cut
    // after its sequel number is searched after them, without the provider's title of the game.
    std::vector<std::string> (*titles)(const std::string& query) = nullptr;
};

// What the "Search for Covers" window asks every provider with.
struct CoverQuery {
    std::string query;  // trimmed, never empty
    std::optional<int32_t> systemId;
    std::vector<std::string> platformSlugs;  // of the game's emulator; may be empty
    std::string steamAppId;  // may be empty or blank
    std::string regionCode;  // may be empty
};

// The search's part of a provider: its candidates that carry an image, in its order, what its
// requests learnt of the service in `reach`, and at most one message for the user in `why` when it
// failed.
struct CoverSearchPart {
    void (*add)(const CoverQuery& query, std::vector<Match>& candidates, Reach& reach, std::string& why) = nullptr;
    // Asked even when the provider is not configured: its client decides what it needs.
    bool evenUnconfigured = false;
};

// One field of the provider's card on the Cover Art and Metadata page.
struct CardField {
    const char* label = "";  // "##igdbid": shows nothing; the page keeps what was typed under it
    const char* hint = "";
    float width = 0.0f;  // logical pixels
    bool masked = false;
    std::string (*stored)() = nullptr;  // what the field shows first
};

// The provider's card: a note, its fields, a button that stores what was typed (and forgets the
// provider's pauses and counts), and maybe one that signs out.
struct ProviderCard {
    const char* title = "";
    const char* note = "";
    std::vector<CardField> fields;
    const char* saveButton = "";
    // Stores the typed values, one per field in order; false with the keyring's reason.
    bool (*save)(const std::vector<std::string>& typed, std::string& why) = nullptr;
    const char* saved = "";  // the status message after a save
    // Shown beside the save button while signedIn() holds: erases the login and empties the
    // fields. Null: no such button.
    const char* signOutButton = nullptr;
    bool (*signedIn)() = nullptr;
    bool (*signOut)(std::string& why) = nullptr;
};

struct ProviderRecord {
    Provider provider = Provider::ScreenScraper;
    bool (*configured)() = nullptr;
    Fallback fallback;
    CoverSearchPart search;
    // The quota line's label of the remaining count ("Monthly allowance left: "); null: not shown.
    const char* remainingLabel = nullptr;
    // How the page's texts speak of it: what the user saves for it ("login", "key"), the article
    // before its name ("a", "an"), and how the opening sentence names it (null: its name).
    const char* credential = "";
    const char* article = "";
    const char* introduced = nullptr;
    ProviderCard card;
};

}  // namespace qn::covers
