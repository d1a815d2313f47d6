#pragma once
// User collections ("LibraryCollections.Items"): games picked one by one and whole platforms
// ("sources") whose games, later ones included, belong to the collection.
// Nothing is cached: every call reads the setting afresh, every change writes the whole list back.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "library/model/store.h"

namespace qn {

struct Game;
namespace links {
struct Group;
}

namespace collections {

struct Collection {
    std::string id;  // compared ignoring letter case
    std::string name;
    std::vector<std::string> gameIds;  // picked games, in the user's order
    std::vector<std::string> sources;  // "pcGames", "storefront:<key>", "emulator:<id>", "group:<id>"

    bool operator==(const Collection&) const = default;
};

// Stored order. Anything malformed is left out quietly: a value that is not an array, elements that
// are not objects or have no string "id"; a missing or mistyped member reads as empty.
std::vector<Collection> load();
void save(const std::vector<Collection>& list);
std::optional<Collection> find(const std::string& id);
// Replaces the first collection with the same id (taking the given id's letter case) in place, or
// appends it; then saves.
void upsert(const Collection& collection);
// Removes every collection with the id; saves also when none matched.
void remove(const std::string& id);

// Whether one source key takes in the game. groups: the current link groups.
bool sourceMatches(const std::string& source, const Game& game, const std::vector<links::Group>& groups);
// Picked (id ignoring case) or taken in by one of the sources.
bool contains(const Collection& collection, const Game& game, const std::vector<links::Group>& groups);
// One collection's membership test prepared for many games: ids lower-cased once, the group
// sources resolved to their members. Gives the same answers as contains.
class Matcher {
public:
    Matcher(const Collection& collection, const std::vector<links::Group>& groups);
    bool matches(const Game& game) const;
    // The same with the game's emulator id already lower-cased.
    bool matches(const Game& game, const std::string& lowerEmulatorId) const;

private:
    std::set<std::string> pickedIds_;     // lower case
    std::set<std::string> emulatorIds_;   // lower case: "emulator:" sources and members of "group:" ones
    std::set<std::string> storefronts_;   // store keys as written after "storefront:"
    bool pcGames_ = false;
};

// The string elements of a JSON array, in order; anything else gives an empty list.
std::vector<std::string> readStringArray(const nlohmann::json& value);

}  // namespace collections

// "PC Games", a storefront's name, an emulator's or group's name ("Removed emulator",
// "Removed group" when gone), else the key itself. The caller holds the store lock.
std::string sourceDisplayName(Store& store, const std::string& source, const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex);

}  // namespace qn
