#pragma once
// Writing one sync unit's server ROMs into the library: local games of the unit's emulators are
// marked as on the server or missing from it, games of other emulators inside the unit's game
// folders are matched too, rows an earlier sync added for server games not on this PC are
// refreshed, made ordinary or removed, and with "ROMM.AddGamesNotOnPC" on, rows are added for
// server games no local game matches. Server-only rows have the virtual path
// "/ROMM/<platform slug>/<file name>", which never names a real file.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/model/game.h"
#include "library/model/store.h"
#include "romm/records.h"

namespace qn::romm {

// Runs inside one Store::batch. roms: the unit's ROMs
// after the filter, each id once; romEmulator: the emulator each ROM was listed for;
// unitEmulators: the emulators the unit covers; blockedKeys: blockedGameKeys(); matchedGames
// collects the games matched through a game folder, for the sync's clean-up. Only games whose
// record changes are written.
void applyRomList(Store& store, const std::vector<Rom>& roms, const std::map<int32_t, std::string>& romEmulator,
                  const std::set<std::string>& unitEmulators, const std::set<std::string>& blockedKeys,
                  std::set<std::string>& matchedGames, SyncResult& result) QN_REQUIRES(store.mutex);
// The ROM's server fields into the game (not saved); a game without a cover takes the ROM's.
void applyRom(const Rom& rom, Game& game);
// Empties the status, ROM id, server path, file name and several-files flag (not rommImported).
void clearRommFields(Game& game);
// The title of a server-only row: the name without extension, with " (Disc N)" when only the
// file name tells the disc.
std::string romTitle(const Rom& rom);
// The paths of the emulator's game folders (not covers or excludes), normalised, in the
// store's folder order.
std::vector<std::string> gameFolderPaths(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex);

}  // namespace qn::romm
