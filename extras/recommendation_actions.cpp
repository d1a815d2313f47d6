/*
 * Turns a recommendation into a store name, a link and a cover address, and keeps the hidden ids
 * in the settings. Links take the store's template from the shared recommendations state under its
 * lock. Dismissals have no copy in memory: they are read from the setting when needed, and adding
 * one writes the whole list back.
 */
#include "extras/recommendation_actions.h"

#include <nlohmann/json.hpp>

#include "extras/recommendations_state.h"
#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace qn::recs {
namespace {

constexpr const char* kDismissedKey = "Library.Recommendations.Dismissed";

// The store's link template; none when the store has none.
std::optional<std::string> templateOf(const std::string& store) {
    // Held until the return, so the template is copied out before the lock ends.
    const auto s = state().lock();
    const auto found = s->affiliate.find(store);
    if (found == s->affiliate.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::string storeDisplayName(const std::string& storeKey) {
    if (storeKey == "gog") return "GOG";
    if (storeKey == "gmg") return "Green Man Gaming";
    if (storeKey == "humble") return "Humble";
    if (storeKey == "fanatical") return "Fanatical";
    return storeKey;
}

std::string applyAffiliate(const std::string& linkTemplate, const std::string& url) {
    if (linkTemplate.empty()) return url;
    // The encoded URL goes in first, as its braces are escaped and cannot form "{rawurl}". The raw
    // URL goes in last, so a "{url}" inside it stays as it is.
    return replaceAll(replaceAll(linkTemplate, "{url}", urlEncode(url)), "{rawurl}", url);
}

std::string linkFor(const Recommendation& recommendation) {
    // A store without a template and one with an empty template both end up with the plain URL.
    return applyAffiliate(templateOf(recommendation.store).value_or(""), recommendation.url);
}

bool hasAffiliateLink(const Recommendation& recommendation) {
    const std::optional<std::string> linkTemplate = templateOf(recommendation.store);
    return linkTemplate && !linkTemplate->empty();
}

std::string coverUrl(const Recommendation& recommendation) {
    if (!recommendation.cover.empty()) return recommendation.cover;
    if (!recommendation.steamAppId) return {};
    return endpoint("steam_cdn", "https://cdn.cloudflare.steamstatic.com") + "/steam/apps/" +
           std::to_string(*recommendation.steamAppId) + "/library_600x900_2x.jpg";
}

std::set<std::string> loadDismissed() {
    std::set<std::string> ids;
    const nlohmann::json value = Settings::instance().get(kDismissedKey);
    if (!value.is_array()) return ids;
    for (const nlohmann::json& id : value) {
        if (id.is_string()) ids.insert(id.get<std::string>());
    }
    return ids;
}

void dismiss(const std::string& id) {
    // A setting that is not an array reads as empty here, so the write below replaces it with a
    // well-formed list.
    std::set<std::string> ids = loadDismissed();
    ids.insert(id);
    Settings::instance().set(kDismissedKey, nlohmann::json(ids));
}

size_t dismissedCount() { return loadDismissed().size(); }

void resetDismissed() { Settings::instance().remove(kDismissedKey); }

}  // namespace qn::recs
