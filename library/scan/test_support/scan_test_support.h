#pragma once
// The scanner tests' fixture: the process's store opened on a fresh database in a
// temp folder, a game tree beside it, and small builders of emulators, folders and games.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/scan/scan_memory.h"
#include "testing/temp_dir.h"

namespace qn::test {

class ScanFixture : public ::testing::Test {
protected:
    test::TempDir dir{"quarn-scan"};
    Store& store = Store::instance();
    std::string tree = dir.file("tree");

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
        Settings::instance().remove("Library.BlockedGames");
        std::lock_guard<StoreMutex> lock(store.mutex);
        scanner::scanMemory() = scanner::ScanMemory{};  // what earlier tests' scans left
    }
    void TearDown() override { store.close(); }

    Emulator addEmulator(const std::string& id, const std::string& name, const std::string& fileTypes = "",
                         std::optional<int32_t> systemId = std::nullopt) {
        Emulator e;
        e.id = id;
        e.name = name;
        e.supportedFileTypesCSV = fileTypes;
        e.screenScraperSystemId = systemId;
        EXPECT_TRUE(store.upsertEmulator(e));
        return e;
    }

    GameFolder addFolder(const std::string& emulatorId, const std::string& relative, const std::string& purpose = "",
                         int32_t sortOrder = 0) {
        GameFolder f;
        f.id = emulatorId + ":" + purpose + ":" + relative;
        f.emulatorID = emulatorId;
        f.folderPath = path(relative);
        f.folderPurpose = purpose;
        f.sortOrder = sortOrder;
        EXPECT_TRUE(store.upsertFolder(f));
        return f;
    }

    Game addGame(const std::string& id, const std::string& emulatorId, const std::string& relative,
                 const std::string& title = "", int32_t sortOrder = 0) {
        Game g;
        g.id = id;
        g.emulatorIDString = emulatorId;
        g.romPath = relative.empty() || relative[0] == '/' ? relative : path(relative);
        g.title = title.empty() ? id : title;
        g.sortOrder = sortOrder;
        EXPECT_TRUE(store.upsertGame(g));
        return g;
    }

    std::string path(const std::string& relative) const { return relative.empty() ? tree : tree + "/" + relative; }
    void touch(const std::string& relative, const std::string& bytes = "") { test::writeTestFile(path(relative), bytes); }

    // The stored game at the path below the tree, or null.
    const Game* gameAt(const std::string& relative) {
        for (const Game& g : store.games) {
            if (g.romPath == path(relative)) return &g;
        }
        return nullptr;
    }
    // Paths below the tree of the stored games, in store order.
    std::vector<std::string> gamePaths() {
        std::vector<std::string> paths;
        for (const Game& g : store.games) {
            paths.push_back(g.romPath.rfind(tree + "/", 0) == 0 ? g.romPath.substr(tree.size() + 1) : g.romPath);
        }
        return paths;
    }
};

}  // namespace qn::test
