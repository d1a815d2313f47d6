/*
 * Checks how platform links are read from and written to the shared settings object. The setting
 * outlives each test, so each one first stores the value it starts from.
 */
#include "romm/platform_links.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::romm {
namespace {

using json = nlohmann::json;

json stored() { return Settings::instance().get("ROMM.PlatformLinks"); }

TEST(RommPlatformLinks, ReadOnlyWholeNumbersWithTextValues) {
    struct Case {
        json setting;
        std::map<int32_t, std::string> expected;
    };
    // The last row also shows that a leading blank is accepted (" 9" gives 9), that negative ids
    // are kept, and that a number as value drops the member.
    const Case cases[] = {
        {nullptr, {}},
        {json::array({"snes9x"}), {}},
        {"12:snes9x", {}},
        {json::object(), {}},
        // "07" and "7" name one platform; "7" comes later in byte order and wins.
        {{{"07", "old"}, {"7", "new"}, {"7x", "a"}, {"", "b"}, {"8", 5}, {" 9", "nine"}, {"-3", "neg"}},
         {{-3, "neg"}, {7, "new"}, {9, "nine"}}},
    };
    for (const Case& c : cases) {
        Settings::instance().set("ROMM.PlatformLinks", c.setting);
        EXPECT_EQ(platformLinks(), c.expected) << c.setting;
    }
}

TEST(RommPlatformLinks, SavingRewritesTheWholeObject) {
    // nlohmann::json turns a braced list of pairs that each begin with a string into an object.
    Settings::instance().set("ROMM.PlatformLinks", {{"07", "old"}, {"7", "new"}, {"7x", "a"}, {"8", 5}});
    setLinkedEmulators(12, {"snes9x"});
    // Adding one link also cleans out "07", "7x" and "8", because only what was read is written
    // back.
    EXPECT_EQ(stored(), json({{"12", "snes9x"}, {"7", "new"}}));
    EXPECT_EQ(linkedEmulators(12), std::vector<std::string>{"snes9x"});
    EXPECT_TRUE(linkedEmulators(13).empty());

    setLinkedEmulators(12, {"mesen", "ignored"});
    EXPECT_EQ(linkedEmulators(12), std::vector<std::string>{"mesen"});
    // An empty first entry removes the link, whatever follows.
    setLinkedEmulators(12, {"", "mesen"});
    EXPECT_TRUE(linkedEmulators(12).empty());
    setLinkedEmulators(7, {});
    EXPECT_EQ(stored(), json::object());
    EXPECT_TRUE(stored().is_object());

    // A string in place of the object reads as no links, so the next save replaces it.
    Settings::instance().set("ROMM.PlatformLinks", "broken");
    setLinkedEmulators(3, {"x"});
    EXPECT_EQ(stored(), json({{"3", "x"}}));
}

}  // namespace
}  // namespace qn::romm
