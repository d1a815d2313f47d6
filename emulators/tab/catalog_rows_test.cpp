#include "emulators/tab/catalog_rows.h"

#include <gtest/gtest.h>

#include "emulators/custom_presets.h"
#include "emulators/tab/tab_fixture.h"
#include "foundation/text.h"

namespace qn {
namespace {

TEST(HasMacStylePaths, FindsTheFourMarksExactly) {
    struct Case {
        const char* arguments;
        bool expected;
    };
    const Case cases[] = {
        {"-L \"cores/mgba_libretro.dylib\" \"{ImagePath}\"", true},
        {"--config /Users/sam/x.cfg", true},
        {"~/Library/Application Support/foo", true},
        {"/Applications/Foo.app/Contents", true},
        {"--config /users/sam/x.cfg", false},  // case counts
        {"-L \"cores/mgba_libretro.so\" \"{ImagePath}\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasMacStylePaths(c.arguments), c.expected) << c.arguments;
}

class CatalogRows : public test::TabFixture {};

TEST_F(CatalogRows, CatalogRowsCarryEffectiveArgumentsJoinedTypesAndPlatforms) {
    catalog::setLaunchArgumentOverride("--mine \"{ImagePath}\"", 20);
    const std::vector<CatalogRow> rows = buildCatalogRows("ppsspp");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].isCustom);
    EXPECT_EQ(rows[0].catalogId, 20);
    EXPECT_EQ(rows[0].name, "PPSSPP \xE2\x80\x94 Handheld");
    EXPECT_EQ(rows[0].arguments, "--mine \"{ImagePath}\"");
    EXPECT_EQ(rows[0].fileTypes, "iso,cso,pbp");
    EXPECT_EQ(rows[0].platformSlugs, std::vector<std::string>{"sony_psp"});
    EXPECT_EQ(catalogRowFromEntry(*catalog::findById(catalog::entries(), 20)), rows[0]);
}

TEST_F(CatalogRows, CustomPresetsMatchTitleOrArgumentsAndComeFirstAmongEqualNames) {
    catalog::addCustomEntry("PPSSPP \xE2\x80\x94 Handheld", "--custom", "iso");
    catalog::addCustomEntry("Zeta", "--PPSSPP-style", "");
    catalog::addCustomEntry("Other", "--nothing", "");

    const std::vector<CatalogRow> rows = buildCatalogRows("  PpSsPp ");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].isCustom);
    EXPECT_EQ(rows[0].arguments, "--custom");
    EXPECT_FALSE(rows[1].isCustom);
    EXPECT_EQ(rows[1].catalogId, 20);
    EXPECT_EQ(rows[2].name, "Zeta");
    EXPECT_FALSE(rows[2].customId.empty());
    EXPECT_TRUE(rows[2].platformSlugs.empty());
}

TEST_F(CatalogRows, BlankSearchListsEveryPresetInNaturalNameOrder) {
    catalog::addCustomEntry("mine 10", "", "");
    catalog::addCustomEntry("Mine 9", "", "");
    const std::vector<CatalogRow> rows = buildCatalogRows(" ");
    ASSERT_EQ(rows.size(), catalog::entries().size() + 2);
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LE(naturalCompare(rows[i - 1].name, rows[i].name), 0) << rows[i - 1].name << " / " << rows[i].name;
    }
    EXPECT_TRUE(buildCatalogRows("no such emulator anywhere").empty());
}

}  // namespace
}  // namespace qn
