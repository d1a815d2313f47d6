/*
 * Each seed writes its record under the store's lock, then looks it up again by id, and stored()
 * turns a refused write or a missing record into an exception. The reference returned is to the
 * store's own record, not to the argument, and the lock is released by the time the caller has it.
 */
#include "library/model/test_support/seed.h"

#include <stdexcept>

namespace qn::test {
namespace {

// A test cannot go on past a record that did not go in: the exception ends it, and GoogleTest
// reports the test failed with this text.
template <typename Record>
Record& stored(bool written, Record* found, const char* kind, const std::string& id) {
    if (!written || found == nullptr) throw std::runtime_error(std::string("the store refused the ") + kind + " \"" + id + "\"");
    return *found;
}

}  // namespace

Emulator& seed(Store& store, const Emulator& emulator) {
    StoreLock lock(store.mutex);
    const bool written = store.upsertEmulator(emulator);
    return stored(written, store.findEmulator(emulator.id), "emulator", emulator.id);
}

GameFolder& seed(Store& store, const GameFolder& folder) {
    StoreLock lock(store.mutex);
    const bool written = store.upsertFolder(folder);
    GameFolder* found = nullptr;
    for (GameFolder& f : store.folders) {
        if (f.id == folder.id) found = &f;
    }
    return stored(written, found, "folder", folder.id);
}

Game& seed(Store& store, const Game& game) {
    StoreLock lock(store.mutex);
    const bool written = store.upsertGame(game);
    return stored(written, store.findGame(game.id), "game", game.id);
}

Game& seedLast(Store& store, Game game) {
    // Held from choosing the number to the write, so no other thread can take the same one; seed
    // locks the mutex again on this thread.
    StoreLock lock(store.mutex);
    game.sortOrder = store.nextGameSortOrder();
    return seed(store, game);
}

GameFolder& seedFolder(Store& store, GameFolder folder) {
    // Emulator "snes", purpose "roms" and path "/games" give "snes:roms:/games".
    if (folder.id.empty()) folder.id = folder.emulatorID + ":" + folder.folderPurpose + ":" + folder.folderPath;
    return seed(store, folder);
}

}  // namespace qn::test
