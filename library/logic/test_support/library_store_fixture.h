#pragma once
// Test fixture of the library's plain logic: the process's store opened on a fresh database file
// and the settings the library owns cleared, with helpers that add emulators, folders and games.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace qn::test {

class LibraryStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key :
             {"Library.BlockedGames", "LibraryCollections.Items", "LibraryProfiles.Order", "LibraryProfiles.RecentHidden",
              "LibraryProfiles.RecentLimit", "Storefronts.Enabled", "Storefronts.OnlyInstalled",
              "Storefronts.OnlyWindows"}) {
            Settings::instance().set(key, nullptr);
        }
        std::string error;
        ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    }

    void TearDown() override { store.close(); }

    Emulator& addEmulator(const std::string& id, const std::string& name, const std::string& group = "",
                          bool groupDefault = false) {
        Emulator e;
        e.id = id;
        e.name = name;
        e.linkGroupIDString = group;
        e.isLinkGroupDefault = groupDefault;
        // Linked emulators need a platform: all of these share one.
        if (!group.empty()) e.screenScraperSystemId = 4;
        std::lock_guard<StoreMutex> lock(store.mutex);
        EXPECT_TRUE(store.upsertEmulator(e));
        return *store.findEmulator(id);
    }

    void addFolder(const std::string& id, const std::string& emulatorId, const std::string& path, int sortOrder = 0,
                   const std::string& purpose = "") {
        GameFolder f;
        f.id = id;
        f.emulatorID = emulatorId;
        f.folderPath = path;
        f.sortOrder = sortOrder;
        f.folderPurpose = purpose;
        EXPECT_TRUE(store.upsertFolder(f));
    }

    Game& addGame(const std::string& id, const std::string& title, const std::string& emulatorId = "",
                  const std::string& romPath = "") {
        Game g;
        g.id = id;
        g.title = title;
        g.emulatorIDString = emulatorId;
        g.romPath = romPath.empty() ? "/games/" + id + ".rom" : romPath;
        std::lock_guard<StoreMutex> lock(store.mutex);
        g.sortOrder = store.nextGameSortOrder();
        EXPECT_TRUE(store.upsertGame(g));
        return *store.findGame(id);
    }

    void save(const Game& game) { EXPECT_TRUE(store.upsertGame(game)); }

    TempDir dir{"quarn-library"};
    Store& store = Store::instance();
};

}  // namespace qn::test
