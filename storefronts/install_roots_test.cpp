/*
 * Checks how the install roots follow from environment variables and from the prefix setting,
 * including values that must be ignored.
 */
#include "storefronts/install_roots.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "testing/scoped_environment.h"

namespace qn::storefronts {
namespace {

TEST(InstallRoots, FromTheEnvironment) {
    test::ScopedEnvironment home("HOME", "/home/player");
    // The trailing slash is there to show that an accepted value is normalized, giving "/data".
    test::ScopedEnvironment data("XDG_DATA_HOME", "/data/");
    test::ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");  // invalid, so ignored
    test::ScopedEnvironment prefix("WINEPREFIX", "/games/prefix");
    const InstallRoots roots = InstallRoots::current();
    EXPECT_EQ(roots.home, "/home/player");
    EXPECT_EQ(roots.dataHome, "/data");
    EXPECT_EQ(roots.configHome, "/home/player/.config");
    EXPECT_EQ(roots.winePrefixes, (std::vector<std::string>{"/games/prefix", "/home/player/.wine"}));
}

TEST(InstallRoots, WinePrefixesSetting) {
    // With no WINEPREFIX, the fallback cases can expect ~/.wine alone.
    test::ScopedEnvironment prefix("WINEPREFIX", std::nullopt);
    struct Case {
        nlohmann::json setting;
        std::vector<std::string> prefixes;
    };
    // In the mixed array, " /games/a/ " is trimmed and normalized to "/games/a", which makes the
    // later "/games/a" a repeat; 5 is no string, and "relative" and "" do not start with a slash.
    const Case cases[] = {
        {nullptr, {"/home/player/.wine"}},
        {"/not/an/array", {"/home/player/.wine"}},
        {nlohmann::json::array(), {}},
        {nlohmann::json::array({" /games/a/ ", 5, "relative", "/games/a", "/games/b", ""}), {"/games/a", "/games/b"}},
    };
    for (const Case& c : cases) {
        Settings::instance().set("Storefronts.WinePrefixes", c.setting);
        EXPECT_EQ(winePrefixes("/home/player"), c.prefixes) << c.setting.dump();
    }
}

}  // namespace
}  // namespace qn::storefronts
