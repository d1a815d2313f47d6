/*
 * Reads and writes the per-store switches and decides from them which games the library shows.
 * Each switch is a set of store keys in the settings, and a store's flag is on when its key is in
 * the set. The single-store functions read the settings on every call, whereas
 * LibraryFilter::current() takes all three sets at once and shows() then works from that copy.
 */
#include "storefronts/library_filter.h"

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/model/game.h"

namespace qn::storefronts {
namespace {

constexpr const char* kEnabled = "Storefronts.Enabled";
constexpr const char* kOnlyInstalled = "Storefronts.OnlyInstalled";
constexpr const char* kOnlyWindows = "Storefronts.OnlyWindows";
constexpr const char* kMarkUninstalled = "Storefronts.MarkUninstalled";
// Used while the setting holds no array. These strings have to equal what storefrontKey returns,
// or a store would count as off by default.
const std::set<std::string> kAllStores{"steam", "epic", "gog"};

bool inSet(const char* settingsKey, Storefront store, const std::set<std::string>& fallback) {
    return readStoreSet(settingsKey, fallback).count(storefrontKey(store)) > 0;
}

}  // namespace

std::set<std::string> readStoreSet(const std::string& settingsKey, const std::set<std::string>& fallback) {
    const nlohmann::json value = Settings::instance().get(settingsKey);
    if (!value.is_array()) return fallback;
    std::set<std::string> keys;
    for (const nlohmann::json& element : value) {
        if (element.is_string()) keys.insert(element.get<std::string>());
    }
    return keys;
}

void setStoreFlag(const std::string& settingsKey, Storefront store, bool on, const std::set<std::string>& fallback) {
    // Starting from the fallback matters for the first change: with nothing stored, turning Epic
    // off writes "gog" and "steam", where an empty start would turn those two off as well. Keys of
    // other stores in the array are kept.
    std::set<std::string> keys = readStoreSet(settingsKey, fallback);
    if (on) {
        keys.insert(storefrontKey(store));
    } else {
        keys.erase(storefrontKey(store));
    }
    nlohmann::json array = nlohmann::json::array();
    for (const std::string& key : keys) array.push_back(key);
    Settings::instance().set(settingsKey, array);
}

bool isEnabled(Storefront store) {
    return inSet(kEnabled, store, kAllStores);
}

bool onlyInstalled(Storefront store) {
    return inSet(kOnlyInstalled, store, {});
}

bool onlyWindows(Storefront store) {
    return inSet(kOnlyWindows, store, {});
}

bool anyEnabled() {
    for (Storefront store : allStores) {
        if (isEnabled(store)) return true;
    }
    return false;
}

void setEnabled(Storefront store, bool on) {
    setStoreFlag(kEnabled, store, on, kAllStores);
}

void setOnlyInstalled(Storefront store, bool on) {
    setStoreFlag(kOnlyInstalled, store, on, {});
}

void setOnlyWindows(Storefront store, bool on) {
    setStoreFlag(kOnlyWindows, store, on, {});
}

LibraryFilter LibraryFilter::current() {
    // The values follow the field order of LibraryFilter; all three have the same type, so a swap
    // would still compile.
    return {readStoreSet(kEnabled, kAllStores), readStoreSet(kOnlyInstalled, {}), readStoreSet(kOnlyWindows, {})};
}

// The checks run from the broadest to the narrowest, and a store that is turned off hides its
// games whatever else is known about them.
bool LibraryFilter::shows(const Game& game) const {
    const auto store = storefrontFromKey(game.librarySourceID);
    if (!store) return true;
    const std::string key = storefrontKey(*store);
    if (!enabled.count(key)) return false;
    // An install state that was never recorded is not taken as "not installed", so such a game
    // passes both filters below.
    const bool knownNotInstalled = game.storefrontInstalled.has_value() && !*game.storefrontInstalled;
    if (knownNotInstalled && onlyInstalled.count(key)) return false;
    // The Windows filter concerns only games known to be not installed: an installed game that
    // runs on Linux alone stays visible.
    if (!onlyWindows.count(key) || !knownNotInstalled) return true;
    // Unknown platforms count in the game's favour; only a known list without Windows hides it.
    return !game.storefrontPlatforms.has_value() || game.runsOnWindows();
}

bool isShownInLibrary(const Game& game) {
    // Games of no storefront need no settings read.
    return !storefrontFromKey(game.librarySourceID) || LibraryFilter::current().shows(game);
}

bool markUninstalled() {
    return Settings::instance().getBool(kMarkUninstalled, false);
}

void setMarkUninstalled(bool on) {
    Settings::instance().set(kMarkUninstalled, on);
}

}  // namespace qn::storefronts
