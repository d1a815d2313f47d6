#pragma once
// Test support: the one way a test puts emulators, folders and games into a store. A test writes
// each record out by its fields, in the record's own order (designated initializers), so a call
// says what it sets and leaves the rest at the record's defaults:
//
//     test::seed(store, Emulator{.id = "snes", .name = "Snes9x"});
//     Game& zelda = test::seed(store, Game{.id = "zelda", .title = "Zelda", .emulatorIDString = "snes"});
//
// A write that fails ends the test (it throws, and GoogleTest reports the test failed). The
// stored record comes back; it lives in the store's list, so look it up again after a later write
// that may move it.
#include "library/model/store.h"

namespace qn::test {

Emulator& seed(Store& store, const Emulator& emulator);
GameFolder& seed(Store& store, const GameFolder& folder);
Game& seed(Store& store, const Game& game);

// The game after every other in the library's manual order: its sortOrder is the next free one.
Game& seedLast(Store& store, Game game);
// A folder that has no id gets one made of its emulator, purpose and path.
GameFolder& seedFolder(Store& store, GameFolder folder);

}  // namespace qn::test
