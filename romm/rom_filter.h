#pragma once
// Which files a RomM server lists count as games: hidden files and folders, system clutter,
// documents, pictures, sound, saves and files the linked emulator cannot open are not.
#include <set>
#include <string>

#include "romm/records.h"

namespace qn::romm {

// The 48 extensions (lower case, no dot) that never name a game.
const std::set<std::string>& ignoredExtensions();
// Whether the ROM is a game for an emulator with these supported extensions (an empty set
// accepts every extension outside ignoredExtensions). A ROM of several files is a game whatever
// its extension, unless it is hidden.
bool isGameRom(const Rom& rom, const std::set<std::string>& emulatorExtensions);

}  // namespace qn::romm
