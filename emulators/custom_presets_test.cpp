/*
 * Runs the preset and override functions against the real Settings singleton and inspects the
 * stored JSON beside the returned values. That shows both what a reader gets and what a change
 * leaves behind, such as an empty object once the last override is removed. Damaged values are
 * planted directly through Settings, since the functions under test do not write them.
 */
#include "emulators/custom_presets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::catalog {
namespace {

using nlohmann::json;

// Spelled out again on purpose of the check: if the names in the implementation changed, the
// planted and inspected values would no longer match.
constexpr const char* kEntries = "Quarn.CustomEmulatorLibraryEntries.v1";
constexpr const char* kOverrides = "Quarn.CatalogLaunchArgumentOverrides.v1";

// The ids 0 and -5 make sure that zero counts as a real id and that a negative one works as a key,
// "-5".
std::vector<CatalogEntry> presets() {
    CatalogEntry a;
    a.catalogId = 0;
    a.startupArguments = "-StartLoadFile \"{ImagePath}\" --StartFullScreen";
    CatalogEntry b;
    b.catalogId = -5;
    b.startupArguments = "\"{ImagePath}\"";
    return {a, b};
}

class CustomPresets : public ::testing::Test {
protected:
    // Settings is shared by all tests in the process. Null is neither an array nor an object, so
    // both loaders start out with nothing.
    void SetUp() override {
        Settings::instance().set(kEntries, nullptr);
        Settings::instance().set(kOverrides, nullptr);
    }
};

TEST_F(CustomPresets, OverridesAreStoredOnlyWhenTheyDiffer) {
    const std::vector<CatalogEntry> catalog = presets();
    const CatalogEntry& first = catalog[0];

    setLaunchArgumentOverride("--fast \"{ImagePath}\"", 0, catalog);
    EXPECT_EQ(launchArguments(first), "--fast \"{ImagePath}\"");
    EXPECT_EQ(Settings::instance().get(kOverrides), json({{"0", "--fast \"{ImagePath}\""}}));

    // The preset's own arguments with blanks around them remove the override; the object stays.
    setLaunchArgumentOverride("  " + first.startupArguments + "\n", 0, catalog);
    EXPECT_EQ(launchArguments(first), first.startupArguments);
    EXPECT_EQ(Settings::instance().get(kOverrides), json::object());

    // An empty text is an override of its own, stored untrimmed as given.
    setLaunchArgumentOverride("", 0, catalog);
    EXPECT_EQ(launchArguments(first), "");
    setLaunchArgumentOverride("  -x  ", -5, catalog);
    EXPECT_EQ(launchArguments(catalog[1]), "  -x  ");
    // An id no preset has is stored as well.
    setLaunchArgumentOverride("-y", 559, catalog);
    EXPECT_EQ(Settings::instance().get(kOverrides), json({{"0", ""}, {"-5", "  -x  "}, {"559", "-y"}}));

    const LaunchArgumentOverrides read = loadLaunchArgumentOverrides();
    EXPECT_EQ(read.size(), 3u);
    // The form taking a map must agree with the one reading the setting, blanks included.
    EXPECT_EQ(launchArguments(catalog[1], read), "  -x  ");
}

TEST_F(CustomPresets, DamagedOverridesReadAsNone) {
    const std::vector<CatalogEntry> catalog = presets();
    // A number and a null in place of texts: each lookup falls back to the preset's own arguments,
    // and the map leaves both out.
    Settings::instance().set(kOverrides, json({{"0", 12}, {"-5", nullptr}}));
    EXPECT_EQ(launchArguments(catalog[0]), catalog[0].startupArguments);
    EXPECT_EQ(launchArguments(catalog[1]), catalog[1].startupArguments);
    EXPECT_TRUE(loadLaunchArgumentOverrides().empty());

    // Here the whole value has the wrong type. Reading ignores it, and the next change replaces it
    // with an object holding just the new override.
    Settings::instance().set(kOverrides, json::array({"-x"}));
    EXPECT_EQ(launchArguments(catalog[0]), catalog[0].startupArguments);
    setLaunchArgumentOverride("-z", 0, catalog);
    EXPECT_EQ(Settings::instance().get(kOverrides), json({{"0", "-z"}}));
}

TEST_F(CustomPresets, AddUpdateDelete) {
    const CustomEmulatorLibraryEntry added = addCustomEntry("  My Emu \t", " -f \"{ImagePath}\" ", " iso, bin ");
    // A GUID as text has 32 hex digits and 4 hyphens, 36 characters without braces.
    EXPECT_EQ(added.id.size(), 36u);
    EXPECT_EQ(added.displayTitle, "My Emu");
    EXPECT_EQ(added.startupArguments, "-f \"{ImagePath}\"");
    EXPECT_EQ(added.supportedFileTypesCSV, "iso, bin");
    // Titles need not be unique; the id alone tells entries apart.
    const CustomEmulatorLibraryEntry second = addCustomEntry("My Emu", "", "");
    EXPECT_NE(second.id, added.id);
    EXPECT_EQ(loadCustomEntries(), (std::vector<CustomEmulatorLibraryEntry>{added, second}));

    // Every member is written, also the empty ones.
    const json stored = Settings::instance().get(kEntries);
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[1], json({{"id", second.id}, {"displayTitle", "My Emu"}, {"startupArguments", ""},
                               {"supportedFileTypesCSV", ""}}));

    CustomEmulatorLibraryEntry changed = second;
    changed.displayTitle = " Other ";  // taken as given
    updateCustomEntry(changed);
    EXPECT_EQ(loadCustomEntries(), (std::vector<CustomEmulatorLibraryEntry>{added, changed}));

    // An unknown id must not add an entry: updating only overwrites matches.
    updateCustomEntry({"NO-SUCH-ID", "x", "y", "z"});
    EXPECT_EQ(loadCustomEntries(), (std::vector<CustomEmulatorLibraryEntry>{added, changed}));

    deleteCustomEntry(added.id);
    EXPECT_EQ(loadCustomEntries(), (std::vector<CustomEmulatorLibraryEntry>{changed}));
    deleteCustomEntry("NO-SUCH-ID");
    EXPECT_EQ(Settings::instance().get(kEntries).size(), 1u);
}

TEST_F(CustomPresets, DeletingARepeatedIdRemovesEveryCopy) {
    const CustomEmulatorLibraryEntry a{"A", "One", "", ""};
    const CustomEmulatorLibraryEntry b{"B", "Two", "", ""};
    // Saving does not check for repeated ids, which is how the list gets its two copies of A.
    saveCustomEntries({a, b, a});
    deleteCustomEntry("A");
    EXPECT_EQ(loadCustomEntries(), std::vector<CustomEmulatorLibraryEntry>{b});
    deleteCustomEntry("B");
    EXPECT_EQ(Settings::instance().get(kEntries), json::array());
}

TEST_F(CustomPresets, DamagedEntriesList) {
    // This builds an object, not a list with one entry, so it must read as empty although it has
    // an id member.
    Settings::instance().set(kEntries, json({{"id", "A"}}));
    EXPECT_TRUE(loadCustomEntries().empty());

    // Of the five elements only the two objects survive, in their order. The numeric displayTitle
    // and the absent members read as empty, and the repeated id A is kept twice.
    Settings::instance().set(kEntries, json::parse(R"([
        7, null, {"id": "A", "displayTitle": 3, "startupArguments": "-a"}, {"id": "A"}, "text"])"));
    EXPECT_EQ(loadCustomEntries(), (std::vector<CustomEmulatorLibraryEntry>{{"A", "", "-a", ""}, {"A", "", "", ""}}));

    // The next change writes a proper array in place of what could not be read.
    Settings::instance().set(kEntries, "broken");
    const CustomEmulatorLibraryEntry added = addCustomEntry("New", "", "");
    EXPECT_EQ(loadCustomEntries(), std::vector<CustomEmulatorLibraryEntry>{added});
}

}  // namespace
}  // namespace qn::catalog
