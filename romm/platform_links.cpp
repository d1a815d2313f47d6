/*
 * Keeps the platform links as one JSON object in the settings and reads it afresh on each call,
 * with no copy held here. A change reads the whole map, edits it and writes it all back, so
 * members that platformLinks skips vanish from the setting at the next save.
 */
#include "romm/platform_links.h"

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "foundation/text.h"

namespace qn::romm {

std::map<int32_t, std::string> platformLinks() {
    std::map<int32_t, std::string> links;
    const nlohmann::json stored = Settings::instance().get("ROMM.PlatformLinks");
    // A setting of another type, such as null or a string, counts as no links.
    if (!stored.is_object()) return links;
    for (const auto& [name, value] : stored.items()) {
        const std::optional<int32_t> id = parseInt(name);
        if (id && value.is_string()) links[*id] = value.get<std::string>();
    }
    return links;
}

void savePlatformLinks(const std::map<int32_t, std::string>& links) {
    nlohmann::json object = nlohmann::json::object();
    // Names are written in plain decimal, so a link read from "07" is saved as "7".
    for (const auto& [id, emulatorId] : links) object[std::to_string(id)] = emulatorId;
    Settings::instance().set("ROMM.PlatformLinks", object);
}

std::vector<std::string> linkedEmulators(int32_t platformId) {
    const std::map<int32_t, std::string> links = platformLinks();
    const auto it = links.find(platformId);
    if (it == links.end()) return {};
    return {it->second};
}

void setLinkedEmulators(int32_t platformId, const std::vector<std::string>& emulatorIds) {
    std::map<int32_t, std::string> links = platformLinks();
    if (!emulatorIds.empty() && !emulatorIds.front().empty()) {
        links[platformId] = emulatorIds.front();
    } else {
        links.erase(platformId);
    }
    savePlatformLinks(links);
}

}  // namespace qn::romm
