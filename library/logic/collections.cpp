/*
 * Stores collections as one JSON array in the settings and decides which games belong to them.
 * Lookups and changes start from a fresh load, and upsert and remove then write the whole list
 * back through save. Membership questions go through Matcher: its constructor sorts the source
 * keys into sets, and matches only looks games up in them. Groups are resolved against the list
 * the caller passes in, both for matching and for display names.
 */
#include "library/logic/collections.h"

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/logic/lower_key.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace collections {
namespace {

constexpr const char* kSetting = "LibraryCollections.Items";

using nlohmann::json;

// The first group whose id equals the id ignoring case.
const links::Group* findGroup(const std::vector<links::Group>& groups, const std::string& id) {
    const std::string lower = toLower(id);
    for (const links::Group& group : groups) {
        if (toLower(group.id) == lower) return &group;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> readStringArray(const json& value) {
    std::vector<std::string> strings;
    if (!value.is_array()) return strings;
    for (const json& element : value) {
        // Elements are dropped one by one, so ["g1", 7, null, "g2"] still gives g1 and g2.
        if (element.is_string()) strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::vector<Collection> load() {
    const json value = Settings::instance().get(kSetting);
    std::vector<Collection> list;
    if (!value.is_array()) return list;
    for (const json& element : value) {
        if (!element.is_object()) continue;
        const auto id = element.find("id");
        // Only a missing or non-string id drops the element; an empty string is kept as an id.
        if (id == element.end() || !id->is_string()) continue;
        Collection c;
        c.id = id->get<std::string>();
        if (const auto name = element.find("name"); name != element.end() && name->is_string()) {
            c.name = name->get<std::string>();
        }
        if (const auto games = element.find("gameIds"); games != element.end()) c.gameIds = readStringArray(*games);
        if (const auto sources = element.find("sources"); sources != element.end()) {
            c.sources = readStringArray(*sources);
        }
        list.push_back(std::move(c));
    }
    return list;
}

void save(const std::vector<Collection>& list) {
    json array = json::array();
    for (const Collection& c : list) {
        // load and save must know the same members: upsert and remove rewrite the list from what
        // load kept, so a member missing on either side is lost at the next change.
        array.push_back({{"id", c.id}, {"name", c.name}, {"gameIds", c.gameIds}, {"sources", c.sources}});
    }
    Settings::instance().set(kSetting, array);
}

std::optional<Collection> find(const std::string& id) {
    for (Collection& c : load()) {
        // The loaded list is a temporary that lives until the loop ends, so the match can be moved
        // out of it.
        if (equalsIgnoreCase(c.id, id)) return std::move(c);
    }
    return std::nullopt;
}

void upsert(const Collection& collection) {
    std::vector<Collection> list = load();
    bool replaced = false;
    for (Collection& c : list) {
        if (equalsIgnoreCase(c.id, collection.id)) {
            c = collection;
            replaced = true;
            break;
        }
    }
    if (!replaced) list.push_back(collection);
    save(list);
}

void remove(const std::string& id) {
    std::vector<Collection> list = load();
    std::erase_if(list, [&](const Collection& c) { return equalsIgnoreCase(c.id, id); });
    save(list);
}

bool sourceMatches(const std::string& source, const Game& game, const std::vector<links::Group>& groups) {
    // With no picked ids in this collection, the answer rests on the source alone.
    Collection single;
    single.sources.push_back(source);
    return Matcher(single, groups).matches(game);
}

bool contains(const Collection& collection, const Game& game, const std::vector<links::Group>& groups) {
    return Matcher(collection, groups).matches(game);
}

Matcher::Matcher(const Collection& collection, const std::vector<links::Group>& groups) {
    for (const std::string& id : collection.gameIds) pickedIds_.insert(toLower(id));
    for (const std::string& source : collection.sources) {
        // Keys and prefixes are compared in exact case, and an unknown key adds nothing. Each
        // substr offset is the length of its prefix: 11 for "storefront:", 9 for "emulator:", 6
        // for "group:".
        if (source == "pcGames") {
            pcGames_ = true;
        } else if (startsWith(source, "storefront:")) {
            storefronts_.insert(source.substr(11));
        } else if (startsWith(source, "emulator:")) {
            emulatorIds_.insert(toLower(source.substr(9)));
        } else if (startsWith(source, "group:")) {
            // A dissolved group takes in nothing.
            if (const links::Group* group = findGroup(groups, source.substr(6))) {
                // Members land in the same set as direct emulator sources, so matches needs no
                // group lookup and groups is not used after construction.
                for (const Emulator* member : group->members) emulatorIds_.insert(toLower(member->id));
            }
        }
    }
}

bool Matcher::matches(const Game& game) const {
    return matches(game, toLower(game.emulatorIDString));
}

// lowerEmulatorId must be the lower-cased emulatorIDString of this same game; the field itself is
// only checked for being empty.
bool Matcher::matches(const Game& game, const std::string& lowerEmulatorId) const {
    if (!pickedIds_.empty() && pickedIds_.count(toLower(game.id))) return true;
    // A game without an emulator id counts as a PC game and skips the emulator set, so a bare
    // "emulator:" source does not take it in. If pcGames_ is off, the storefront test below can
    // still accept it.
    if (game.emulatorIDString.empty()) {
        if (pcGames_) return true;
    } else if (emulatorIds_.count(lowerEmulatorId)) {
        return true;
    }
    // Emulator games get here too, so one whose librarySourceID is "steam" belongs to
    // "storefront:steam".
    if (!storefronts_.empty()) {
        // Only the exact lower-case store keys name a storefront, on both sides.
        if (const auto store = storefrontFromKey(game.librarySourceID)) return storefronts_.count(storefrontKey(*store)) > 0;
    }
    return false;
}

}  // namespace collections

std::string sourceDisplayName(Store& store, const std::string& source, const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex) {
    if (source == "pcGames") return "PC Games";
    if (startsWith(source, "storefront:")) {
        // An unknown store key falls through to the whole source text, prefix included.
        if (const auto s = storefrontFromKey(source.substr(11))) return storefrontDisplayName(*s);
        return source;
    }
    if (startsWith(source, "emulator:")) {
        const Emulator* emulator = store.findEmulator(source.substr(9));
        return emulator ? emulator->name : "Removed emulator";
    }
    if (startsWith(source, "group:")) {
        const links::Group* group = collections::findGroup(groups, source.substr(6));
        return group ? group->name : "Removed group";
    }
    return source;
}

}  // namespace qn
