#pragma once
// The scanner tests' fixture: the process's store opened on a fresh database in a
// temp folder (TempLibrary), and a game tree beside it that folders and games find their paths in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"
#include "library/scan/scan_memory.h"
#include "testing/temp_dir.h"

namespace qn::test {

class ScanFixture : public ::testing::Test, protected TempLibrary {
protected:
    ScanFixture() : TempLibrary("quarn-scan") {}

    std::string tree = dir.file("tree");

    void SetUp() override {
        Settings::instance().remove("Library.BlockedGames");
        StoreLock lock(store.mutex);
        scanner::scanMemory(store) = scanner::ScanMemory{};  // what earlier tests' scans left
    }

    // A folder at a path below the tree (a relative one), with an id of its parts when it has none.
    GameFolder& addFolder(GameFolder folder) {
        folder.folderPath = path(folder.folderPath);
        return seedFolder(store, folder);
    }

    // A game whose file lies at a path below the tree (a relative one) or anywhere (an absolute one).
    Game& addGame(Game game) {
        if (!game.romPath.empty() && game.romPath[0] != '/') game.romPath = path(game.romPath);
        return seed(store, game);
    }

    std::string path(const std::string& relative) const { return relative.empty() ? tree : tree + "/" + relative; }
    void touch(const std::string& relative, const std::string& bytes = "") { test::writeTestFile(path(relative), bytes); }

    // The stored game at the path below the tree, or null.
    const Game* gameAt(const std::string& relative) {
        const StoreLock lock(store.mutex);
        for (const Game& g : store.games) {
            if (g.romPath == path(relative)) return &g;
        }
        return nullptr;
    }
    // Paths below the tree of the stored games, in store order.
    std::vector<std::string> gamePaths() {
        const StoreLock lock(store.mutex);
        std::vector<std::string> paths;
        for (const Game& g : store.games) {
            paths.push_back(g.romPath.rfind(tree + "/", 0) == 0 ? g.romPath.substr(tree.size() + 1) : g.romPath);
        }
        return paths;
    }
};

}  // namespace qn::test
