/*
 * Gathers the text keys of a JSON list setting into a set, so a key listed twice is held once and
 * a setting that is not a list gives none.
 */
#include "library/scan/blocked_keys.h"

#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::scanner {

std::set<std::string> readBlockedKeys() {
    std::set<std::string> keys;
    const nlohmann::json list = Settings::instance().get("Library.BlockedGames");
    if (!list.is_array()) return keys;
    for (const nlohmann::json& entry : list) {
        if (!entry.is_object()) continue;
        const auto key = entry.find("key");
        if (key != entry.end() && key->is_string()) keys.insert(key->get<std::string>());
    }
    return keys;
}

}  // namespace qn::scanner
