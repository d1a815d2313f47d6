#pragma once
// Disc numbers read from names, disc labels and positions of games, and the multi-disc key
// that the discs of one game share. Every function is pure and may run on any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace qn {
struct Game;
}

namespace qn::titles {

// The number after the first "disc", "disk", "cd" or "dvd" (case ignored, white space
// allowed between): "Game (Disc 2)" -> 2, "CD32" -> 32, "Discworld" -> none. Saturates at
// 2147483647.
std::optional<int32_t> discNumber(const std::string& name);
// Stricter reading for matching server files: "disc", "disk" or "cd" as whole words and
// numbers 1 to 99 with leading zeros skipped ("Disc 02" -> 2, "Disc 0" and "Disc 100" -> none).
std::optional<int32_t> rommDiscNumber(const std::string& name);
// "Disc N" from the first of romPath, title and libraryDisplayName that carries a number.
std::optional<std::string> discLabel(const Game& game);
// That disc number minus one; the game's sortOrder when none of the three carries one.
int32_t discIndex(const Game& game);
// The set order when the game has one, else discIndex.
int32_t discPosition(const Game& game);
// The name that the discs of one game share: the first non-empty of the display name, the
// title and the file stem, with disc, track and a few region tags erased, lower-cased.
std::string multiDiscKey(const Game& game);

}  // namespace qn::titles
