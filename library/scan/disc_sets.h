#pragma once
// Multi-disc sets: the games of one title that come on several disc images, linked so that
// they share cover and metadata and sit one after another in the library's manual order. A
// set has no record of its own: its games share a set id and carry their place in it. Each changed
// game is written at once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/model/game.h"
#include "library/model/store.h"

namespace qn::discsets {

// The set's games in store order; empty for an id that is blank.
std::vector<Game*> members(Store& store, const std::string& setId) QN_REQUIRES(store.mutex);
// Disc order: the disc position of each game, a stable sort.
void sortSet(std::vector<Game*>& games);
// The game's set in disc order.
std::vector<Game*> setOf(Store& store, const Game& game) QN_REQUIRES(store.mutex);
// Places 0..n-1 and consecutive sortOrder values from the smallest one among the games.
void renumber(Store& store, const std::vector<Game*>& games) QN_REQUIRES(store.mutex);

// Links the games (at least two distinct ones) into one set, sharing the cover of the first
// game that has one.
void linkGames(Store& store, const std::vector<std::string>& gameIds) QN_REQUIRES(store.mutex);
// A scan's linking for emulators that ask for it; the number of sets linked or grown.
int32_t autoLinkSets(Store& store) QN_REQUIRES(store.mutex);

// The disc number a game's file name or names carry; none for a game that names no disc.
std::optional<int32_t> discNumber(const Game& game);
// The games of one emulator that name a disc, in store order, and whether one of them is in no
// set yet (only such a disc can make a set link).
struct EmulatorDiscs {
    struct Disc {
        std::string gameId;
        int32_t number = 0;
    };
    std::vector<Disc> discs;
    bool loose = false;
};
// Adds a game that names the disc number (when it names one).
void noteDisc(EmulatorDiscs& discs, const Game& game, std::optional<int32_t> number);
// autoLinkSets for discs gathered already, by lower-cased emulator id: the buckets of discs of one
// title link into a set, for each emulator with a loose disc.
int32_t linkDiscs(Store& store, const std::map<std::string, EmulatorDiscs>& byEmulator) QN_REQUIRES(store.mutex);
// Groups of the listed games (by emulator and multi-disc key) that could form a set.
std::vector<std::vector<std::string>> suggestSets(const std::vector<Game*>& games);
// The other listed games with the game's multi-disc key.
std::vector<Game*> discSiblings(const Game& game, const std::vector<Game*>& games);

void shareCoverWithSet(Store& store, const std::string& gameId) QN_REQUIRES(store.mutex);
void unlinkGame(Store& store, const std::string& gameId) QN_REQUIRES(store.mutex);
void moveDisc(Store& store, const std::string& setId, int32_t index, int32_t delta) QN_REQUIRES(store.mutex);
void resetOrderFromFilenames(Store& store, const std::string& setId) QN_REQUIRES(store.mutex);

}  // namespace qn::discsets
