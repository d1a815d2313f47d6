/*
 * Describes ScreenScraper to the cover code as one record of texts and callbacks. The search
 * callback puts the matches that have an image on the candidate list and notes in reach how its
 * requests went. The card callbacks store, test and clear the user's login in the metadata
 * settings, so the record itself holds no login.
 */
#include "covers/screenscraper_provider.h"

#include "covers/screenscraper_lookups.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {
namespace {

// Asked again without the system when it found nothing with it.
void addScreenScraperCandidates(const CoverQuery& query, std::vector<Match>& candidates, Reach& reach,
                                std::string& why) {
    LookupFailure failure = LookupFailure::Failed;
    std::vector<Match> found = searchScreenScraper(query.query, query.systemId, query.regionCode, failure, why);
    reach.add(!found.empty(), failure);
    if (found.empty() && query.systemId) {
        // Set back before the second search, which leaves it untouched when the answer holds no
        // games; the first search's kind would otherwise be counted twice.
        failure = LookupFailure::Failed;
        found = searchScreenScraper(query.query, std::nullopt, query.regionCode, failure, why);
        reach.add(!found.empty(), failure);
    }
    for (Match& match : found) {
        // A match without an image has no cover to offer, so it is left out here although the
        // search found it.
        if (!match.imageUrl.empty()) candidates.push_back(std::move(match));
    }
}

// Expects the typed values in the order of the card's fields, username and then password, and at
// least two of them. The username is trimmed; the password is passed on as typed, since blanks may
// belong to it.
bool saveScreenScraperLogin(const std::vector<std::string>& typed, std::string& why) {
    return metadata::setScreenScraperUserLogin(trim(typed[0]), typed[1], why);
}

// The username alone decides. Signing out stores an empty one, which turns this false again.
bool screenScraperSignedIn() { return !metadata::screenScraperUserId().empty(); }

bool signOutOfScreenScraper(std::string& why) { return metadata::setScreenScraperUserLogin("", "", why); }

}  // namespace

const ProviderRecord& screenScraperProvider() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // while the program runs; C++ makes this first construction thread-safe.
    static const ProviderRecord record{
        .provider = Provider::ScreenScraper,
        .configured = screenScraperUserConfigured,
        // A scrape asks ScreenScraper first, by its ids, the game's file and a title search.
        .fallback = {},
        .search = {.add = addScreenScraperCandidates, .evenUnconfigured = true},
        .remainingLabel = nullptr,
        .credential = "login",
        .article = "a",
        .introduced = "ScreenScraper (with your login)",
        .card =
            {
                .title = "ScreenScraper login",
                .note = "Your account on the ScreenScraper web site (screenscraper.fr). Without it, Quarn skips "
                        "ScreenScraper and uses the other providers.",
                .fields = {{"##ssuser", "Username (ssid)", 260.0f, false, metadata::screenScraperUserId},
                           {"##sspass", "Password", 260.0f, true, metadata::screenScraperUserPassword}},
                .saveButton = "Save##ss",
                .save = saveScreenScraperLogin,
                .saved = "ScreenScraper login saved.",
                .signOutButton = "Sign out##ss",
                .signedIn = screenScraperSignedIn,
                .signOut = signOutOfScreenScraper,
            },
    };
    return record;
}

}  // namespace qn::covers
