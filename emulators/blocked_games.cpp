/*
 * Keeps the list of removed games as one JSON array in the settings. Each single change takes the
 * same path: load the array into a vector, edit it, write it back whole. Entries are matched by
 * key alone, and gamePathKey makes that key from a path, so blockGame and unblockGame meet on the
 * same entry even when the spelling differs in ways the key evens out. unblockKey takes a finished
 * key and does not normalize it.
 */
#include "emulators/blocked_games.h"

#include <nlohmann/json.hpp>

#include "foundation/ids.h"
#include "foundation/json_members.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace qn {
namespace {

constexpr const char* kSetting = "Library.BlockedGames";

using nlohmann::json;

void eraseKey(std::vector<BlockedGame>& games, const std::string& key) {
    std::erase_if(games, [&](const BlockedGame& g) { return g.key == key; });
}

}  // namespace

std::string gamePathKey(const std::string& path) {
    const std::string text = trim(path);
    if (text.find("://") != std::string::npos || startsWith(text, "storefront/") || startsWith(text, "romm/")) {
        return toLower(text);
    }
    return pathKey(text);
}

std::string storefrontGamePath(Storefront store, const std::string& id) {
    return std::string("storefront/") + storefrontKey(store) + "/" + id;
}

std::string rommGamePath(int32_t romId) {
    return "romm/" + std::to_string(romId);
}

std::vector<BlockedGame> loadBlockedGames() {
    const json value = Settings::instance().get(kSetting);
    std::vector<BlockedGame> games;
    if (!value.is_array()) return games;
    for (const json& element : value) {
        // A hand-edited element that is not an object would stop every reader; it is left out.
        if (!element.is_object()) continue;
        // The values fill BlockedGame by position, so their order must follow the order of its
        // fields.
        games.push_back({stringMember(element, "key"), stringMember(element, "path"),
                         stringMember(element, "title"), stringMember(element, "sourceName"),
                         numberMember(element, "removedAt")});
    }
    return games;
}

std::set<std::string> blockedGameKeys() {
    std::set<std::string> keys;
    for (const BlockedGame& game : loadBlockedGames()) keys.insert(game.key);
    return keys;
}

void saveBlockedGames(const std::vector<BlockedGame>& games) {
    json array = json::array();
    for (const BlockedGame& g : games) {
        array.push_back({{"key", g.key},
                         {"path", g.path},
                         {"title", g.title},
                         {"sourceName", g.sourceName},
                         {"removedAt", static_cast<double>(g.removedAt)}});
    }
    Settings::instance().set(kSetting, array);
}

void blockGame(const std::string& path, const std::string& title, const std::string& sourceName,
               const std::string& keySource) {
    std::vector<BlockedGame> games = loadBlockedGames();
    const std::string key = gamePathKey(keySource.empty() ? path : keySource);
    // Erasing first keeps keys unique; a game blocked again moves to the end with a new time.
    eraseKey(games, key);
    games.push_back({key, path, title, sourceName, nowSeconds()});
    saveBlockedGames(games);
}

void unblockKey(const std::string& key) {
    std::vector<BlockedGame> games = loadBlockedGames();
    eraseKey(games, key);
    saveBlockedGames(games);
}

void unblockGame(const std::string& path) {
    unblockKey(gamePathKey(path));
}

void clearBlockedGames() {
    // Stores an empty array; the setting itself stays.
    saveBlockedGames({});
}

}  // namespace qn
