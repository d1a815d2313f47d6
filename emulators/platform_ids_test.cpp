#include "emulators/platform_ids.h"

#include <gtest/gtest.h>

#include "emulators/systems.h"

namespace qn::systems {
namespace {

TEST(PlatformIds, Lookups) {
    struct Case {
        std::vector<std::string> slugs;
        std::optional<int32_t> id;
        const char* igdb;
        const char* theGamesDb;
    };
    const Case cases[] = {
        {{"nintendo_nes"}, std::nullopt, "18,99", "7"},
        {{"Sega_Genesis"}, std::nullopt, "29", "18,36"},
        {{"tic_80", "sony_psp"}, 57, "38", "13"},       // a later slug still wins over the id
        {{}, 66, "15", "40"},
        {{"commodore_pet"}, 66, "90", "5008"},          // a slug row wins over the id
        {{"commodore_cbm2"}, 66, "15", "40"},           // no slug row: the id decides
        {{"megaduck"}, 90, "", "4948"},
        {{"nintendo_dsi"}, 15, "20,159", "8"},
        {{"atari_8bit"}, 26, "65", "4943"},
        {{"thomson_to7"}, 141, "", "5022"},
        {{"uzebox"}, 216, "", ""},
        {{}, 999, "", ""},
        {{"adobe_flash"}, std::nullopt, "", ""},
        {{}, std::nullopt, "", ""},
        {{}, 142, "80,79", "24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slugs.empty() ? std::string("(no slug)") : c.slugs.front());
        EXPECT_EQ(igdbPlatformIds(c.slugs, c.id), c.igdb);
        EXPECT_EQ(theGamesDbPlatformIds(c.slugs, c.id), c.theGamesDb);
    }
}

// The tables have 75 and 79 slug rows and 67 and 70 id rows, all keyed by known slugs and ids.
TEST(PlatformIds, TablesCoverTheKnownSystems) {
    int igdbSlugs = 0, tgdbSlugs = 0, igdbIds = 0, tgdbIds = 0;
    for (const SlugRow& row : slugRows()) {
        igdbSlugs += !igdbPlatformIds({row.slug}, std::nullopt).empty();
        tgdbSlugs += !theGamesDbPlatformIds({row.slug}, std::nullopt).empty();
    }
    for (const SystemRow& row : systemRows()) {
        igdbIds += !igdbPlatformIds({}, row.id).empty();
        tgdbIds += !theGamesDbPlatformIds({}, row.id).empty();
    }
    EXPECT_EQ(igdbSlugs, 75);
    EXPECT_EQ(tgdbSlugs, 79);
    EXPECT_EQ(igdbIds, 67);
    EXPECT_EQ(tgdbIds, 70);
}

}  // namespace
}  // namespace qn::systems
