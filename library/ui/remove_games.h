#pragma once
// Taking games out of the library: one game, removed and blocked so that no scan, storefront import
// or RomM sync adds it again, or many at once without blocking (the clear commands), so that the
// next scan or import brings them back. No removal touches a file on disk. UI thread; each waits for
// the store lock.
#include <functional>
#include <string>

#include "foundation/contracts.h"

namespace qn {

struct Game;

// "Remove from Library": blocks the game under its path key (its storefront or RomM virtual path
// when it has one), deletes it, and clears the selection and details panel that showed it.
void removeFromLibrary(const std::string& gameId) QN_REQUIRES(uiThread);
// Deletes every game the predicate selects in one transaction and reports the count on the status
// line. Nothing is blocked.
void removeGamesWhere(const std::function<bool(const Game&)>& predicate);
// "Clear Games for" an emulator: its games, and the games of its own link group that lie in its
// games folders.
void clearEmulatorGames(const std::string& emulatorId);

}  // namespace qn
