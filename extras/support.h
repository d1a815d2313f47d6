#pragma once
// The maker's other apps for the Support page: one shared state record, a background refresh that
// reads the maker's home page, each app's store ids and its Google Play listing, and keeps the
// result in memory and in the cache "support_apps.json" in the data folder, and the random order
// the page shows them in. Where the maker's site is and what the page links to are settings
// ("Support.SiteUrl", "Support.TipUrl", "Support.ProductUrl", "Support.CompanionPlayId"), empty
// until configured; without a site nothing is fetched.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "extras/support_scraping.h"
#include "platform/mutex.h"

namespace qn::support {

// One of the maker's apps.
struct App {
    std::string title;  // the heading of its card on the maker's home page
    std::string blurb;
    std::string playId;      // Google Play package id, "" when none was found
    std::string appStoreId;  // decimal App Store id, "" when none was found
    bool hasListing = false;
    Listing listing;  // meaningful only with hasListing
};

struct SupportState {
    Mutex mutex;
    std::vector<App> apps QN_GUARDED_BY(mutex);
    bool refreshing QN_GUARDED_BY(mutex) = false;
    // The page's own (UI thread only, no lock): the frame it was last drawn in, the memoised
    // order keys by title and their generator, seeded once.
    int lastDrawnFrame = -2;
    std::map<std::string, double> shuffleKeys;
    std::mt19937 rng{std::random_device{}()};
    std::string error QN_GUARDED_BY(mutex);   // what the page shows when there is nothing to show
    std::string notice QN_GUARDED_BY(mutex);  // the confirmation of "Tell a friend"
    int selectedApp QN_GUARDED_BY(mutex) = -1;   // index into apps of the app whose window is open
    int selectedShot QN_GUARDED_BY(mutex) = -1;  // index of its screenshot shown large
};

// The one record, made on first use.
SupportState& state();

// UI thread. Unless a refresh runs (or no site is configured): fills an empty list from the cache
// and starts a background refresh. Never waits for the network.
void refresh();
// The body of the refresh thread.
void refreshBody();

// Appends the cached apps to the list; a missing or malformed cache adds what was read before the
// fault, silently.
void loadCache(std::vector<App>& apps);
std::string cachePath();
// The cache file's bytes for the list (compact JSON, keys in alphabetical order). Throws when a
// text is not valid UTF-8.
std::string cacheText(const std::vector<App>& apps);

// UI thread. The app's sort key in [0, 1) for the display order, drawn once per title until the
// page clears the keys.
double shuffleKey(const App& app);

// The body of a 2xx answer to a GET with a phone browser's User-Agent; "" on any failure,
// including a page above kMaxPageBytes.
std::string fetchPage(const std::string& url);
constexpr size_t kMaxPageBytes = 4 * 1024 * 1024;

enum class LocaleField { Language, Country };
// The field of the user's locale, or the fallback when the locale names none.
std::string localeParts(LocaleField field, const std::string& fallback);

// Configuration. The site's origin ("https://maker.example", without a trailing "/"), its host
// name for the page's texts, the tip and product pages, the companion phone app's Play id.
std::string siteOrigin();
std::string siteDomain();
std::string tipUrl();
std::string productUrl();
std::string companionPlayId();

// A card link as fetched: absolute http(s) links unchanged, anything else below the home page.
std::string resolveLink(const std::string& homePage, const std::string& link);
// The Google Play listing page fetched for the id in that language and country.
std::string listingUrl(const std::string& playId, const std::string& language, const std::string& country);
// Where "Install" leads: the app's Google Play page, else its App Store page, else "".
std::string installTarget(const App& app);
// "Couldn't reach <domain>. Check the connection and try again."
std::string unreachableMessage();

}  // namespace qn::support
