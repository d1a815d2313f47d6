/*
 * Runs the start-up migration against a database file in a temporary folder and compares system
 * ids before and after. The store, the settings and the catalog entries are shared by the whole
 * process, so a test first opens the store and resets the flag, then seeds and migrates, and
 * closes the store at the end. One test covers the choice of emulators, saving and the second run;
 * the other covers a library with nothing to move.
 */
#include "emulators/pc_system_migration.h"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "emulators/catalog.h"
#include "emulators/test_support/match_fixture.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

// Must equal the key in pc_system_migration.cpp, whose constant is local to that file.
constexpr const char* kFlag = "Quarn.Migration.PCWindowsSystemId138";

std::map<std::string, std::optional<int32_t>> systemIds(Store& store) {
    std::map<std::string, std::optional<int32_t>> ids;
    for (const Emulator& e : store.emulators) ids[e.id] = e.screenScraperSystemId;
    return ids;
}

TEST(PcSystemMigration, MovesWindowsEmulatorsOnce) {
    test::TempDir dir;
    Store& store = Store::instance();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    // Cases C and D depend on these rows: "Heroic" alone would move C, but its row lists pc_dos,
    // while D has no telling name and moves by its row.
    ASSERT_TRUE(catalog::loadFromJson(catalog::entries(), test::kMatchCatalog, error)) << error;
    Settings::instance().set(kFlag, nullptr);

    struct Case {
        Emulator emulator;
        std::optional<int32_t> after;
    };
    const Case cases[] = {
        {{.id = "A", .name = "Wine Games", .launchArgumentTemplate = "--x", .screenScraperSystemId = 135}, 138},
        {{.id = "B", .name = "DOSBox Wine", .launchArgumentTemplate = "--x",
          .screenScraperSystemId = 135}, 135},                                     // "dos" in the name
        {{.id = "C", .name = "Heroic launcher", .launchArgumentTemplate = "-conf \"{ImagePath}\"",
          .screenScraperSystemId = 135}, 135},        // its row lists pc_dos
        {{.id = "D", .name = "Anything", .launchArgumentTemplate = "run -e {ImagePath}",
          .screenScraperSystemId = 135}, 138},                  // its row lists pc_windows
        {{.id = "E", .name = "Steam Proton", .launchArgumentTemplate = "--x", .screenScraperSystemId = 135}, 138},
        {{.id = "F", .name = "My PC games", .launchArgumentTemplate = "--x",
          .screenScraperSystemId = 135}, 135},                                     // no word, no row
        {{.id = "G", .name = "Wine Games", .launchArgumentTemplate = "--x", .screenScraperSystemId = 138}, 138},
        {{.id = "H", .name = "Wine Games", .launchArgumentTemplate = "--x"}, std::nullopt},
        {{.id = "I", .name = "Wine Games", .launchArgumentTemplate = "--x", .screenScraperSystemId = 57}, 57},
    };
    for (const Case& c : cases) test::seed(store, c.emulator);

    migratePcWindowsSystemId();
    for (const Case& c : cases) EXPECT_EQ(systemIds(store)[c.emulator.id], c.after) << c.emulator.name;
    EXPECT_TRUE(Settings::instance().getBool(kFlag, false));

    // The moves are in the database, not only in memory.
    store.close();
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    EXPECT_EQ(systemIds(store)["A"], 138);

    // A second start-up changes nothing: the flag is set.
    test::seed(store, Emulator{.id = "J", .name = "Wine Games", .launchArgumentTemplate = "--x",
                               .screenScraperSystemId = 135});
    // J has the name and id that moved A, so staying at 135 shows the flag stopped the run.
    migratePcWindowsSystemId();
    EXPECT_EQ(systemIds(store)["J"], 135);

    store.close();
    catalog::entries().clear();
}

// With no emulators the loop never runs, no save fails, and the flag is still set.
TEST(PcSystemMigration, EmptyLibraryStillRecordsTheRun) {
    test::TempDir dir;
    Store& store = Store::instance();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    Settings::instance().set(kFlag, nullptr);
    migratePcWindowsSystemId();
    EXPECT_EQ(Settings::instance().get(kFlag), true);
    store.close();
}

}  // namespace
}  // namespace qn
