/*
 * Lists the games an Epic account owns. It trades the stored refresh token for an access token,
 * reads the account's library page by page, drops entries already known not to be games, and looks
 * the others up in the catalog with eight workers that share one CatalogWork. What turns out not
 * to be a game is remembered in the settings, so later imports can leave it out without asking. A
 * failure while signing in or reading the library throws StoreError before the settings are
 * written; a failed look-up costs only that item's details.
 */
#include "storefronts/epic_owned.h"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/guarded.h"
#include "foundation/job_runner.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "foundation/web_address.h"
#include "storefronts/accounts.h"
#include "storefronts/store_requests.h"
#include "storefronts/store_tokens.h"
#include "storefronts/workers.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

constexpr const char* kEpicUnreadable = "Epic response could not be read.";
constexpr const char* kVersionKey = "Storefronts.Epic.GameFilterVersion";
constexpr const char* kNonGamesKey = "Storefronts.Epic.NonGameAppNames";
// Raise this when the rules in classify change. The stored list of non-games counts only if it was
// saved under at least this version: with 2 stored, or nothing (read as 0), the next import
// ignores the list and looks up all the items it keeps.
constexpr int kFilterVersion = 3;
constexpr int kCatalogWorkers = 8;
// Far beyond any real library; a service that keeps sending cursors is not followed for ever.
constexpr int kEpicMaxPages = 1000;

// Matched against the start of a category path, so "addons" also covers a path such as "addons/x".
// "asset-format" needs its own entry because it does not begin with "assets".
constexpr const char* kNonGamePrefixes[] = {"addons", "digitalextras", "engines", "assets",
                                            "asset-format", "plugins", "projects", "type/format-item"};
// In order of preference: the first type with a usable address wins, wherever it stands in the
// answer.
constexpr const char* kCoverTypes[] = {"DieselGameBoxTall", "OfferImageTall", "DieselGameBox", "Thumbnail"};

// An entry whose members have types the reader does not expect.
struct UnexpectedShape {};

// The member as an array: nullptr when missing (or null), UnexpectedShape for another type.
const json* arrayMember(const json& object, const char* key) {
    // Call this on an object or an object's iterator target; an absent member and a null one are
    // the same to the callers, which then skip that part of the entry.
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) return nullptr;
    if (!member->is_array()) throw UnexpectedShape{};
    return &*member;
}

// Decides whether a catalog answer describes a game and, if so, fills in its details. Without an
// entry for the item, or without a title, the result stays as constructed. The tests for non-games
// come before the game is filled in, so a NonGame result carries no details. Throws
// UnexpectedShape, which readEpicCatalogEntry catches.
EpicCatalogResult classify(const json& answer, const EpicLibraryItem& item) {
    EpicCatalogResult result;
    if (!answer.is_object()) return result;
    const auto entry = answer.find(item.catalogItemId);
    if (entry == answer.end() || !entry->is_object()) return result;
    const std::string title = textMember(*entry, "title");
    if (title.empty()) return result;
    // Being present and not null is enough, whatever the value's type: an entry that points to a
    // main game belongs to that game.
    if (const auto main = entry->find("mainGameItem"); main != entry->end() && !main->is_null()) {
        result.kind = EpicCatalogKind::NonGame;
        return result;
    }
    if (const json* categories = arrayMember(*entry, "categories")) {
        for (const json& category : *categories) {
            const std::string path = textMember(category, "path");
            // One matching category is enough to rule the entry out, even if its other categories
            // match nothing.
            for (const char* prefix : kNonGamePrefixes) {
                if (startsWith(path, prefix)) {
                    result.kind = EpicCatalogKind::NonGame;
                    return result;
                }
            }
        }
    }
    StoreGame& game = result.game;
    game.store = Storefront::Epic;
    // The app name, not the catalog id: libraryIds, ownedIds and the stored non-games are all
    // compared by it.
    game.id = item.appName;
    game.title = title;
    if (const json* images = arrayMember(*entry, "keyImages")) {
        // Types outside, images inside, so preference beats the order in the answer: with a
        // Thumbnail listed before a DieselGameBoxTall, the latter is taken. An image whose address
        // is refused does not end the search.
        for (const char* type : kCoverTypes) {
            for (const json& image : *images) {
                const std::string url = textMember(image, "url");
                // Cover addresses from the store are fetched later: web addresses only.
                if (textMember(image, "type") == type && isWebAddress(url)) {
                    game.coverUrl = url;
                    break;
                }
            }
            // The break above leaves only the loop over the images; this one ends the loop over
            // the types.
            if (!game.coverUrl.empty()) break;
        }
    }
    bool windows = false, mac = false, onLinux = false;
    if (const json* releases = arrayMember(*entry, "releaseInfo")) {
        for (const json& release : *releases) {
            // Gives up the whole entry, title and cover included, since the exception discards the
            // result built so far.
            if (!release.is_object()) throw UnexpectedShape{};
            const json* platforms = arrayMember(release, "platform");
            if (!platforms) continue;
            for (const json& platform : *platforms) {
                // A platform that is not a string counts as an unknown name, not as an unexpected
                // shape, and leaves the three flags as they are.
                const std::string name = platform.is_string() ? toLower(platform.get<std::string>()) : std::string();
                mac = mac || name == "mac";
                windows = windows || name == "windows" || name == "win32";
                onLinux = onLinux || name == "linux";
            }
        }
    }
    // With no known platform named, the game keeps the default value of its platforms.
    if (windows || mac || onLinux) game.platforms = platformList(windows, mac, onLinux);
    result.kind = EpicCatalogKind::Game;
    return result;
}

std::string bearer(const std::string& accessToken) {
    return "bearer " + accessToken;
}

// Returns the complete library or throws StoreError; pages already read are never returned on
// their own.
std::vector<EpicLibraryItem> fetchLibrary(const std::string& accessToken) {
    const std::string base =
        endpoint("epic_library", "https://library-service.live.use1a.on.epicgames.com") +
        "/library/api/public/items?includeMetadata=true";
    std::vector<EpicLibraryItem> items;
    std::set<std::string> cursorsSeen;
    std::string cursor;
    for (int page = 1;; ++page) {
        http::Request request;
        // The cursor is the service's own text, so it is encoded to keep characters such as & from
        // splitting the query.
        request.url = cursor.empty() ? base : base + "&cursor=" + urlEncode(cursor);
        request.headers = {{"Authorization", bearer(accessToken)}};
        EpicLibraryPage read = readEpicLibraryPage(requestJson("Epic", request));
        items.insert(items.end(), read.items.begin(), read.items.end());
        // Tested before the page limit, so a library that ends exactly on page 1000 is accepted,
        // while a cursor to a page 1001 is an error.
        if (read.nextCursor.empty()) return items;
        // A list that never ends would otherwise be read for ever; half a list must not count as
        // the whole account.
        if (!cursorsSeen.insert(read.nextCursor).second || page >= kEpicMaxPages) throw StoreError(kEpicUnreadable);
        // The set above took a copy, so the cursor can be moved from here and is still recognised
        // if the service sends it again.
        cursor = std::move(read.nextCursor);
    }
}

// What the look-ups found: the games, and the ids known not to be games (those already known first).
struct CatalogFound {
    std::vector<std::pair<size_t, StoreGame>> games;  // with the work index, for a stable order
    std::set<std::string> nonGames;
};

// State shared by the look-up workers. The items and the token are references to epicOwned's
// locals, which must stay alive and unchanged until runWorkers returns.
struct CatalogWork {
    const std::vector<EpicLibraryItem>& items;
    const std::string& accessToken;
    std::atomic<size_t> next{0};
    Guarded<CatalogFound> found;
};

void catalogWorker(CatalogWork& work) {
    const std::string base = endpoint("epic_catalog", "https://catalog-public-service-prod06.ol.epicgames.com");
    for (;;) {
        // The atomic counter hands out each index once, so no two workers ask for the same item.
        const size_t index = work.next.fetch_add(1);
        // Once the job is cancelled the rest count as failed look-ups: asked again next time.
        if (index >= work.items.size() || currentJobCancelled()) return;
        const EpicLibraryItem& item = work.items[index];
        http::Request request;
        request.url = base + "/catalog/api/shared/namespace/" + urlEncode(item.catalogNamespace) +
                      "/bulk/items?id=" + urlEncode(item.catalogItemId) +
                      "&includeDLCDetails=true&includeMainGameDetails=true&country=US&locale=en-US";
        request.headers = {{"Authorization", bearer(work.accessToken)}};
        EpicCatalogResult result;
        try {
            result = readEpicCatalogEntry(requestJson("Epic", request), item);
        } catch (const StoreError&) {
            continue;  // neither: asked again by the next import
        }
        // Locked only after the answer has arrived, so workers do not wait on each other's
        // requests.
        const auto found = work.found.lock();
        if (result.kind == EpicCatalogKind::Game) found->games.emplace_back(index, std::move(result.game));
        // A result of neither kind is recorded nowhere: it yields no game, but epicOwned still
        // counts the item as owned.
        if (result.kind == EpicCatalogKind::NonGame) found->nonGames.insert(item.appName);
    }
}

}  // namespace

EpicLibraryPage readEpicLibraryPage(const json& answer) {
    EpicLibraryPage page;
    const auto records = answer.find("records");
    // An answer without a list of records is an error, not an empty page; otherwise a broken
    // answer would pass for an account that owns nothing.
    if (records == answer.end() || !records->is_array()) throw StoreError(kEpicUnreadable);
    for (const json& record : *records) {
        EpicLibraryItem item{textMember(record, "namespace"), textMember(record, "catalogItemId"),
                             textMember(record, "appName")};
        // Records skipped here and in the next two lines are never looked up and never reach
        // ownedIds. The last of the three tests drops items that could not be asked for or
        // identified.
        if (item.catalogNamespace.empty() || item.catalogNamespace == "ue") continue;
        if (toLower(textMember(record, "sandboxType")) == "private") continue;
        if (item.catalogItemId.empty() || item.appName.empty()) continue;
        page.items.push_back(std::move(item));
    }
    // A missing or null cursor leaves nextCursor empty, which fetchLibrary takes as the last page.
    // A cursor of another type throws, because reading it as the end would cut the list short.
    if (const auto metadata = answer.find("responseMetadata"); metadata != answer.end() && !metadata->is_null()) {
        if (!metadata->is_object()) throw StoreError(kEpicUnreadable);
        const auto cursor = metadata->find("nextCursor");
        if (cursor != metadata->end() && !cursor->is_null()) {
            if (!cursor->is_string()) throw StoreError(kEpicUnreadable);
            page.nextCursor = cursor->get<std::string>();
        }
    }
    return page;
}

EpicCatalogResult readEpicCatalogEntry(const json& answer, const EpicLibraryItem& item) {
    try {
        return classify(answer, item);
    } catch (const UnexpectedShape&) {
        // A fresh result, so nothing that classify had filled in before the exception gets out.
        return {};
    }
}

// Returns the games found by this run's look-ups and adds to ownedIds, without clearing it, all
// kept items not known to be non-games. The two differ: an item already in the library, or one
// whose look-up failed, is owned but not returned.
std::vector<StoreGame> epicOwned(const std::set<std::string>& libraryIds, std::set<std::string>& ownedIds) {
    Settings& settings = Settings::instance();
    const bool trusted = settings.getInt(kVersionKey, 0) >= kFilterVersion;
    const std::string refresh = refreshToken(Storefront::Epic);
    if (refresh.empty()) throw StoreError("Not signed in.");
    const std::string accessToken = textMember(
        epicToken({{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"token_type", "eg1"}}), "access_token");
    if (accessToken.empty()) throw StoreError(kEpicUnreadable);

    std::vector<EpicLibraryItem> kept = fetchLibrary(accessToken);
    std::set<std::string> nonGames;
    if (trusted) {
        const json stored = settings.get(kNonGamesKey);
        if (stored.is_array()) {
            for (const json& name : stored) {
                if (name.is_string()) nonGames.insert(name.get<std::string>());
            }
        }
    }
    // Removed from `kept` itself, so known non-games are neither looked up nor counted as owned.
    std::erase_if(kept, [&](const EpicLibraryItem& item) { return nonGames.count(item.appName) > 0; });
    std::vector<EpicLibraryItem> toLookUp;
    for (const EpicLibraryItem& item : kept) {
        // Normally an item already in the library is not asked about again. After a change of
        // filter version it is, so that the new rules also judge what earlier imports added.
        if (!trusted || libraryIds.count(item.appName) == 0) toLookUp.push_back(item);
    }

    // Starting from the names already known makes the set saved below the union of old and new.
    // `nonGames` is moved from and must not be used after this.
    CatalogWork work{toLookUp, accessToken, {}, Guarded<CatalogFound>({{}, std::move(nonGames)})};
    runWorkers(kCatalogWorkers, [&work] { catalogWorker(work); }, "Epic catalog look-ups");
    CatalogFound found = std::move(*work.found.lock());

    // The list is set before the version that vouches for it, so a new version never stands beside
    // an old list.
    settings.set(kNonGamesKey, json(found.nonGames));
    settings.set(kVersionKey, kFilterVersion);
    for (const EpicLibraryItem& item : kept) {
        // `kept` was filtered only by the names known beforehand; this leaves out the non-games
        // found in this run.
        if (found.nonGames.count(item.appName) == 0) ownedIds.insert(item.appName);
    }
    // Workers finish in any order: answers arriving as 2, 0, 1 are put back to 0, 1, 2, the order
    // of the account's library. The indexes are unique, so there are no ties.
    std::sort(found.games.begin(), found.games.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StoreGame> games;
    for (auto& [index, game] : found.games) games.push_back(std::move(game));
    return games;
}

}  // namespace qn::storefronts
