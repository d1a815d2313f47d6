#include "emulators/pc_system_migration.h"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "emulators/catalog.h"
#include "emulators/test_support/match_fixture.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

constexpr const char* kFlag = "Quarn.Migration.PCWindowsSystemId138";

Emulator emulator(const std::string& id, const std::string& name, std::optional<int32_t> systemId,
                  const std::string& arguments = "--x", const std::string& types = "") {
    Emulator e;
    e.id = id;
    e.name = name;
    e.screenScraperSystemId = systemId;
    e.launchArgumentTemplate = arguments;
    e.supportedFileTypesCSV = types;
    return e;
}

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
    ASSERT_EQ(catalog::loadFromJson(catalog::entries(), test::kMatchCatalog), "");
    Settings::instance().set(kFlag, nullptr);

    struct Case {
        Emulator emulator;
        std::optional<int32_t> after;
    };
    const Case cases[] = {
        {emulator("A", "Wine Games", 135), 138},
        {emulator("B", "DOSBox Wine", 135), 135},                                     // "dos" in the name
        {emulator("C", "Heroic launcher", 135, "-conf \"{ImagePath}\""), 135},        // its row lists pc_dos
        {emulator("D", "Anything", 135, "run -e {ImagePath}"), 138},                  // its row lists pc_windows
        {emulator("E", "Steam Proton", 135), 138},
        {emulator("F", "My PC games", 135), 135},                                     // no word, no row
        {emulator("G", "Wine Games", 138), 138},
        {emulator("H", "Wine Games", std::nullopt), std::nullopt},
        {emulator("I", "Wine Games", 57), 57},
    };
    for (const Case& c : cases) ASSERT_TRUE(store.upsertEmulator(c.emulator));

    migratePcWindowsSystemId();
    for (const Case& c : cases) EXPECT_EQ(systemIds(store)[c.emulator.id], c.after) << c.emulator.name;
    EXPECT_TRUE(Settings::instance().getBool(kFlag, false));

    // The moves are in the database, not only in memory.
    store.close();
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    EXPECT_EQ(systemIds(store)["A"], 138);

    // A second start-up changes nothing: the flag is set.
    ASSERT_TRUE(store.upsertEmulator(emulator("J", "Wine Games", 135)));
    migratePcWindowsSystemId();
    EXPECT_EQ(systemIds(store)["J"], 135);

    store.close();
    catalog::entries().clear();
}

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
