#include "storefronts/library_filter.h"

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/model/game.h"

namespace qn::storefronts {
namespace {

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
    return inSet("Storefronts.Enabled", store, {"steam", "epic", "gog"});
}

bool onlyInstalled(Storefront store) {
    return inSet("Storefronts.OnlyInstalled", store, {});
}

bool onlyWindows(Storefront store) {
    return inSet("Storefronts.OnlyWindows", store, {});
}

bool anyEnabled() {
    for (Storefront store : {Storefront::Steam, Storefront::Epic, Storefront::GOG}) {
        if (isEnabled(store)) return true;
    }
    return false;
}

bool isShownInLibrary(const Game& game) {
    const auto store = storefrontFromKey(game.librarySourceID);
    if (!store) return true;
    if (!isEnabled(*store)) return false;
    const bool knownNotInstalled = game.storefrontInstalled.has_value() && !*game.storefrontInstalled;
    if (knownNotInstalled && onlyInstalled(*store)) return false;
    if (!onlyWindows(*store) || !knownNotInstalled) return true;
    return !game.storefrontPlatforms.has_value() || game.runsOnWindows();
}

bool markUninstalled() {
    return Settings::instance().getBool("Storefronts.MarkUninstalled", false);
}

}  // namespace qn::storefronts
