#pragma once
// Test fixture of the library's plain logic: the process's store opened on a fresh database file
// and the settings the library owns cleared; emulators and games go in with what these tests
// take for granted (test::seed puts in anything else).
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"

namespace qn::test {

class LibraryStoreFixture : public ::testing::Test, protected TempLibrary {
protected:
    LibraryStoreFixture() : TempLibrary("quarn-library") {}

    void SetUp() override {
        for (const char* key :
             {"Library.BlockedGames", "LibraryCollections.Items", "LibraryProfiles.Order", "LibraryProfiles.RecentHidden",
              "LibraryProfiles.RecentLimit", "Storefronts.Enabled", "Storefronts.OnlyInstalled",
              "Storefronts.OnlyWindows"}) {
            Settings::instance().set(key, nullptr);
        }
    }

    // Linked emulators need a platform: all of these share one.
    Emulator& addEmulator(Emulator emulator) {
        if (!emulator.linkGroupIDString.empty()) emulator.screenScraperSystemId = 4;
        return seed(store, emulator);
    }

    // A game after every other, with a path of its own when it has none.
    Game& addGame(Game game) {
        if (game.romPath.empty()) game.romPath = "/games/" + game.id + ".rom";
        return seedLast(store, game);
    }

    void save(const Game& game) { EXPECT_TRUE(store.upsertGame(game)); }
};

}  // namespace qn::test
