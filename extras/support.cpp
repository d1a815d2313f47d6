/*
 * Keeps the list of apps current without making the page wait. refresh() claims the refreshing
 * flag under the mutex and starts refreshBody() in the background, which copies the current list,
 * fetches and parses with the lock released, and takes it again to publish the result and drop the
 * flag. appFromCard() does the work for one card and falls back on the copied list where a page
 * could not be fetched. The other functions turn settings, ids and the locale into the addresses
 * and texts needed on the way.
 */
#include "extras/support.h"

#include <stdexcept>

#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/http.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/locale.h"

namespace qn::support {
namespace {

constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36";

// Trimmed, so a value of blanks alone counts as not configured.
std::string setting(const char* key) { return trim(Settings::instance().getString(key, "")); }

std::string googlePlayOrigin() { return endpoint("google_play", "https://play.google.com"); }
std::string appStoreOrigin() { return endpoint("app_store", "https://apps.apple.com"); }

// The pointer leads into the list passed in and holds only while that list is unchanged;
// refreshBody passes its private copy. With duplicate titles the first wins.
const App* findByTitle(const std::vector<App>& apps, const std::string& title) {
    for (const App& app : apps) {
        if (app.title == title) return &app;
    }
    return nullptr;
}

// One card of the home page as an app; false when the card is skipped. May fetch the card's link
// page and the app's listing.
bool appFromCard(const AppCard& card, const std::string& homePage, const std::vector<App>& previous,
                 const std::string& language, const std::string& country, App& app) {
    std::string playId, appStoreId;
    storeIdsFrom(card.link, playId, appStoreId);
    const App* before = findByTitle(previous, card.title);
    if (playId.empty() && appStoreId.empty()) {
        const std::string page = fetchPage(resolveLink(homePage, card.link));
        if (!page.empty()) {
            // A page that was read settles the ids even when it names none; the earlier ones are
            // used only when the fetch gave nothing.
            storeIdsFrom(page, playId, appStoreId);
        } else if (before != nullptr) {
            playId = before->playId;
            appStoreId = before->appStoreId;
        }
    }
    if (toLower(card.title) == "quarn") return false;  // the system itself
    // Compared only when configured: an empty id would equal every card without a Play id.
    if (const std::string companion = companionPlayId(); !companion.empty() && playId == companion) return false;

    app = App{};
    app.title = card.title;
    app.blurb = card.blurb;
    app.playId = playId;
    app.appStoreId = appStoreId;
    if (playId.empty()) return true;
    const std::string page = fetchPage(listingUrl(playId, language, country));
    // parsePlayListing leaves the name empty when the page is no listing, so the name decides
    // whether the result replaces the earlier listing.
    Listing listing = page.empty() ? Listing{} : parsePlayListing(page);
    if (!listing.name.empty()) {
        app.listing = std::move(listing);
        app.hasListing = true;
    } else if (before != nullptr && before->hasListing) {
        app.listing = before->listing;
        app.hasListing = true;
    }
    return true;
}

}  // namespace

SupportState& state() {
    static SupportState shared;
    return shared;
}

std::string siteOrigin() {
    std::string origin = setting("Support.SiteUrl");
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

std::string siteDomain() {
    std::string host = siteOrigin();
    if (const size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    // The path is cut before the "@" is looked for, so an "@" in a path is not taken for the end
    // of a user name: "user@host:8080/a@b" becomes "user@host:8080", then "host:8080", and at last
    // "host".
    host = host.substr(0, host.find_first_of("/?#"));
    if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    // A bracketed IPv6 host has colons of its own, so it must return before the port is cut at the
    // first ":". With no "]", npos + 1 wraps to 0 and the result is empty.
    if (!host.empty() && host[0] == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

std::string tipUrl() { return setting("Support.TipUrl"); }
std::string productUrl() { return setting("Support.ProductUrl"); }
std::string companionPlayId() { return setting("Support.CompanionPlayId"); }

std::string unreachableMessage() {
    return "Couldn't reach " + siteDomain() + ". Check the connection and try again.";
}

std::string resolveLink(const std::string& homePage, const std::string& link) {
    if (startsWith(link, "http://") || startsWith(link, "https://")) return link;
    // Links "./a", "/a" and "a" all end as the home page plus "/a"; a link of slashes alone gives
    // the home page with one trailing "/".
    std::string rest = startsWith(link, "./") ? link.substr(2) : link;
    const size_t first = rest.find_first_not_of('/');
    rest.erase(0, first == std::string::npos ? rest.size() : first);
    std::string base = homePage;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + rest;
}

// Ids and locale codes from outside data are encoded, so none can add to the query.
std::string listingUrl(const std::string& playId, const std::string& language, const std::string& country) {
    return googlePlayOrigin() + "/store/apps/details?id=" + urlEncode(playId) + "&hl=" + urlEncode(language) +
           "&gl=" + urlEncode(country);
}

std::string installTarget(const App& app) {
    if (!app.playId.empty()) return googlePlayOrigin() + "/store/apps/details?id=" + urlEncode(app.playId);
    if (!app.appStoreId.empty()) return appStoreOrigin() + "/app/id" + urlEncode(app.appStoreId);
    return {};
}

std::string fetchPage(const std::string& url) {
    http::Request request;
    request.url = url;
    request.headers = {{"User-Agent", kBrowserAgent}};
    request.maxBodyBytes = kMaxPageBytes;
    const http::Response response = http::request(request);
    // Callers test only for an empty text, so a 2xx answer with an empty body counts as a failure
    // to them as well.
    if (!response.error.empty() || response.status < 200 || response.status > 299) return {};
    return response.body;
}

std::string localeParts(LocaleField field, const std::string& fallback) {
    const platform::LocaleName name = platform::userLocaleName();
    const std::string& part = field == LocaleField::Language ? name.language : name.country;
    return part.empty() ? fallback : part;
}

double shuffleKey(const App& app) {
    SupportState& s = state();
    if (const auto found = s.shuffleKeys.find(app.title); found != s.shuffleKeys.end()) return found->second;
    double key;
    // Two 32-bit draws make one 64-bit number, scaled by 2^-64: high = 2^31 and low = 0 give 0.5.
    // The top 1024 values round up to 2^64 as a double and would give exactly 1.0, so those are
    // drawn again to keep the key below 1.
    do {
        const uint64_t low = s.rng();
        const uint64_t high = s.rng();
        key = static_cast<double>((high << 32) | low) * 0x1p-64;
    } while (key >= 1.0);
    s.shuffleKeys.emplace(app.title, key);
    return key;
}

void refresh() {
    if (siteOrigin().empty()) return;
    SupportState& s = state();
    {
        MutexLock lock(s.mutex);
        if (s.refreshing) return;
        if (s.apps.empty()) loadCache(s.apps);
        // Set before the job starts and in the same locked section as the check, so two calls
        // cannot both start one.
        s.refreshing = true;
        s.error.clear();
    }
    runAsync(refreshBody);
}

void refreshBody() {
    SupportState& s = state();
    std::vector<App> previous;
    {
        MutexLock lock(s.mutex);
        previous = s.apps;
    }
    std::vector<App> fresh;
    bool failed = false;
    try {
        const std::string site = siteOrigin();
        const std::string homePage = site + "/";
        const std::vector<AppCard> cards = site.empty() ? std::vector<AppCard>{} : parseAppCards(fetchPage(homePage));
        // A failed fetch arrives here as an empty page and so as no cards; the throw skips the
        // cache write and leaves the old list in place.
        if (cards.empty()) throw std::runtime_error("no apps");
        const std::string language = toLower(localeParts(LocaleField::Language, "en"));
        const std::string country = toUpper(localeParts(LocaleField::Country, "US"));
        for (const AppCard& card : cards) {
            App app;
            if (appFromCard(card, homePage, previous, language, country, app)) fresh.push_back(std::move(app));
        }
        // Throws on a text that is not valid UTF-8: the list is still published below.
        if (!writeFileAtomic(cachePath(), cacheText(fresh))) log("support: could not write " + cachePath());
    } catch (const std::exception& e) {
        log(std::string("support: the app list refresh failed: ") + e.what());
        failed = true;
    } catch (...) {
        failed = true;
    }
    // Reached after success and failure alike. If refreshing stayed true, refresh() would return
    // early from then on.
    MutexLock lock(s.mutex);
    if (!fresh.empty()) s.apps = std::move(fresh);
    // Only a failure is reported: a page whose every card was skipped leaves nothing to show,
    // which the page says as such.
    if (s.apps.empty() && failed) s.error = unreachableMessage();
    s.refreshing = false;
}

}  // namespace qn::support
