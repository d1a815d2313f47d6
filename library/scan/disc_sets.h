#pragma once
// Multi-disc sets: the games of one title that come on several disc images, linked so that
// they share cover and metadata and sit one after another in the library's manual order. A
// set has no record of its own: its games share a set id and carry their place in it. The
// caller holds the store's lock for every call; each changed game is written at once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/model/game.h"

namespace qn::discsets {

// The set's games in store order; empty for an id that is blank.
std::vector<Game*> members(const std::string& setId);
// Disc order: the disc position of each game, a stable sort.
void sortSet(std::vector<Game*>& games);
// The game's set in disc order.
std::vector<Game*> setOf(const Game& game);
// Places 0..n-1 and consecutive sortOrder values from the smallest one among the games.
void renumber(const std::vector<Game*>& games);

// Links the games (at least two distinct ones) into one set, sharing the cover of the first
// game that has one.
void linkGames(const std::vector<std::string>& gameIds);
// A scan's linking for emulators that ask for it; the number of sets linked or grown.
int32_t autoLinkSets();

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
int32_t linkDiscs(const std::map<std::string, EmulatorDiscs>& byEmulator);
// Groups of the listed games (by emulator and multi-disc key) that could form a set.
std::vector<std::vector<std::string>> suggestSets(const std::vector<Game*>& games);
// The other listed games with the game's multi-disc key.
std::vector<Game*> discSiblings(const Game& game, const std::vector<Game*>& games);

void shareCoverWithSet(const std::string& gameId);
void unlinkGame(const std::string& gameId);
void moveDisc(const std::string& setId, int32_t index, int32_t delta);
void resetOrderFromFilenames(const std::string& setId);

}  // namespace qn::discsets
