#include "storefronts/library_filter.h"

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/model/game.h"

namespace qn::storefronts {
namespace {

constexpr const char* kEnabled = "Storefronts.Enabled";
constexpr const char* kOnlyInstalled = "Storefronts.OnlyInstalled";
constexpr const char* kOnlyWindows = "Storefronts.OnlyWindows";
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
    for (Storefront store : {Storefront::Steam, Storefront::Epic, Storefront::GOG}) {
        if (isEnabled(store)) return true;
    }
    return false;
}

LibraryFilter LibraryFilter::current() {
    return {readStoreSet(kEnabled, kAllStores), readStoreSet(kOnlyInstalled, {}), readStoreSet(kOnlyWindows, {})};
}

bool LibraryFilter::shows(const Game& game) const {
    const auto store = storefrontFromKey(game.librarySourceID);
    if (!store) return true;
    const std::string key = storefrontKey(*store);
    if (!enabled.count(key)) return false;
    const bool knownNotInstalled = game.storefrontInstalled.has_value() && !*game.storefrontInstalled;
    if (knownNotInstalled && onlyInstalled.count(key)) return false;
    if (!onlyWindows.count(key) || !knownNotInstalled) return true;
    return !game.storefrontPlatforms.has_value() || game.runsOnWindows();
}

bool isShownInLibrary(const Game& game) {
    // Games of no storefront need no settings read.
    return !storefrontFromKey(game.librarySourceID) || LibraryFilter::current().shows(game);
}

bool markUninstalled() {
    return Settings::instance().getBool("Storefronts.MarkUninstalled", false);
}

}  // namespace qn::storefronts
