/*
 * Asks Steam and GOG over HTTP which systems a game runs on and writes the list into the library.
 * A check copies the games to ask about under the store lock, walks that copy without the lock,
 * and takes the lock again briefly for each answer it saves. One atomic counter is shared by all
 * threads and serves both as the published progress and as the sign that a check is running. No
 * list and an empty list differ throughout: without a list the game is asked about again by a
 * later check, while an empty one is stored and ends the asking.
 */
#include "storefronts/platform_check.h"

#include <atomic>
#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/endpoints.h"
#include "foundation/job_runner.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "storefronts/store_game.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// Anything above 0 makes a new check return at once.
std::atomic<int> pendingChecks{0};

// An answer of a shape the reader does not expect: the store did not say.
struct Unreadable {};

// A missing flag counts as false, but one that is not a boolean, such as "linux":1, rejects the
// whole answer, so that no half-read list is stored.
bool flag(const json& flags, const char* name) {
    const auto member = flags.find(name);
    if (member == flags.end()) return false;
    if (!member->is_boolean()) throw Unreadable{};
    return member->get<bool>();
}

// The member when present (it must be an object then), else an empty object.
json objectOrEmpty(const json& value, const char* key) {
    // In nlohmann::json, find returns end() on a value that is not an object, so an array gives
    // the empty object here. A member that is present but null throws.
    const auto member = value.find(key);
    if (member == value.end()) return json::object();
    if (!member->is_object()) throw Unreadable{};
    return *member;
}

// An answer without the compatibility member leaves all three flags false and yields an empty
// list. GOG's name for the Mac is "osx".
std::optional<std::string> gogPlatforms(const std::string& id) {
    http::Request request;
    request.url = endpoint("gog_api", "https://api.gog.com") + "/products/" + id;
    const json systems = objectOrEmpty(requestJson("GOG", request), "content_system_compatibility");
    return platformList(flag(systems, "windows"), flag(systems, "osx"), flag(systems, "linux"));
}

std::optional<std::string> steamPlatforms(const std::string& id) {
    http::Request request;
    request.url = endpoint("steam_store", "https://store.steampowered.com") + "/api/appdetails?appids=" + id +
                  "&filters=platforms";
    const json answer = requestJson("Steam", request);
    // The answer is keyed by the app id. Without an entry for this id, or without a data object in
    // it, Steam did not say; with data but no platforms the list is empty.
    const auto app = answer.find(id);
    if (app == answer.end() || !app->is_object()) return std::nullopt;
    const auto data = app->find("data");
    if (data == app->end() || !data->is_object()) return std::nullopt;
    const json platforms = objectOrEmpty(*data, "platforms");
    return platformList(flag(platforms, "windows"), flag(platforms, "mac"), flag(platforms, "linux"));
}

// Holds copies, because the game may change or disappear while no lock is held. One id is for
// asking the store, the other for finding the game again.
struct CheckEntry {
    std::string storeGameId;
    Storefront store;
    std::string gameId;
};

// The count goes back to 0 however the check ends, or no later check would ever run.
struct PendingReset {
    ~PendingReset() { pendingChecks.store(0); }
};

void storePlatforms(Store& library, const std::string& gameId, const std::string& platforms) {
    StoreLock lock(library.mutex);
    const Game* game = library.findGame(gameId);
    if (!game) return;  // deleted while the check ran
    // Copied from the game as it is now, not as it was when the check began, so changes made
    // during the request are kept.
    Game updated = *game;
    updated.storefrontPlatforms = platforms;
    if (!library.upsertGame(updated)) log("Platform check: the list of " + updated.title + " could not be saved");
}

}  // namespace

std::optional<std::string> fetchPlatforms(Storefront store, const std::string& storeGameId) {
    // The id goes into the address as it is.
    if (store == Storefront::Epic || !isAllDigits(storeGameId)) return std::nullopt;
    // Unreadable does not derive from std::exception and needs its own handler; the last one also
    // takes the errors of the JSON library.
    try {
        return store == Storefront::GOG ? gogPlatforms(storeGameId) : steamPlatforms(storeGameId);
    } catch (const StoreError& error) {
        log("Platform check of " + std::string(storefrontKey(store)) + " " + storeGameId + ": " + error.message());
    } catch (const Unreadable&) {
        log("Platform check of " + std::string(storefrontKey(store)) + " " + storeGameId + ": answer not understood");
    } catch (const std::exception& error) {
        log("Platform check of " + std::string(storefrontKey(store)) + " " + storeGameId + ": " + error.what());
    }
    return std::nullopt;
}

void runPlatformChecks(const Sleeper& sleep) {
    if (pendingChecks.load() > 0) return;
    Store& library = Store::instance();
    std::vector<CheckEntry> work;
    {
        StoreLock lock(library.mutex);
        if (library.games.empty()) {
            pendingChecks.store(0);
            return;
        }
        for (const Game& game : library.games) {
            const std::optional<Storefront> store = storefrontFromKey(game.librarySourceID);
            // A stored empty list also counts as present here, so such a game is not asked about
            // again.
            if (!store || *store == Storefront::Epic || game.storefrontPlatforms || game.storefrontGameID.empty()) {
                continue;
            }
            work.push_back({game.storefrontGameID, *store, game.id});
        }
    }
    const int count = static_cast<int>(work.size());
    PendingReset reset;
    pendingChecks.store(count);
    for (int i = 0; i < count; ++i) {
        // A cancelled job (the program is ending) asks no more; the rest wait for the next check.
        if (currentJobCancelled()) return;
        const CheckEntry& entry = work[static_cast<size_t>(i)];
        const std::optional<std::string> platforms = fetchPlatforms(entry.store, entry.storeGameId);
        // Lowered once the request has ended, whether or not it gave a list: with three games it
        // reads 2 after the first.
        pendingChecks.store(count - i - 1);
        if (platforms) storePlatforms(library, entry.gameId, *platforms);
        if (i + 1 < count && !currentJobCancelled()) {
            // The pause depends on the store asked next, not on the one just asked: 1500 ms from
            // GOG to Steam, 300 ms from Steam to GOG.
            sleep(work[static_cast<size_t>(i) + 1].store == Storefront::Steam ? 1500 : 300);
        }
    }
}

int platformChecksPending() {
    return pendingChecks.load();
}

}  // namespace qn::storefronts
