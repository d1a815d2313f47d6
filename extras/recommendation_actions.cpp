#include "extras/recommendation_actions.h"

#include <set>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::recs {
namespace {

constexpr const char* kDismissedKey = "Library.Recommendations.Dismissed";

std::set<std::string> loadDismissed() {
    std::set<std::string> ids;
    const nlohmann::json value = Settings::instance().get(kDismissedKey);
    if (!value.is_array()) return ids;
    for (const nlohmann::json& id : value) {
        if (id.is_string()) ids.insert(id.get<std::string>());
    }
    return ids;
}

}  // namespace

// The recommendations engine is not part of this build: nothing is shown, so nothing is found and
// no store link or link template is known.
std::optional<Suggestion> findSuggestion(const std::string&) {
    return std::nullopt;
}

std::string storeDisplayName(const std::string& storeKey) {
    if (storeKey == "gog") return "GOG";
    if (storeKey == "gmg") return "Green Man Gaming";
    if (storeKey == "humble") return "Humble";
    if (storeKey == "fanatical") return "Fanatical";
    return storeKey;
}

std::string linkFor(const Suggestion&) {
    return {};
}

bool hasAffiliateLink(const Suggestion&) {
    return false;
}

void dismiss(const std::string& id) {
    std::set<std::string> ids = loadDismissed();
    ids.insert(id);
    Settings::instance().set(kDismissedKey, nlohmann::json(ids));
}

size_t dismissedCount() {
    return loadDismissed().size();
}

void resetDismissed() {
    Settings::instance().remove(kDismissedKey);
}

}  // namespace qn::recs
