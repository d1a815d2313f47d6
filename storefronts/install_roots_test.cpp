#include "storefronts/install_roots.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::storefronts {
namespace {

// Sets an environment variable for the test's life.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(InstallRoots, FromTheEnvironment) {
    ScopedVariable home("HOME", "/home/player");
    ScopedVariable data("XDG_DATA_HOME", "/data/");
    ScopedVariable config("XDG_CONFIG_HOME", "relative/config");  // invalid, so ignored
    ScopedVariable prefix("WINEPREFIX", "/games/prefix");
    const InstallRoots roots = InstallRoots::current();
    EXPECT_EQ(roots.home, "/home/player");
    EXPECT_EQ(roots.dataHome, "/data");
    EXPECT_EQ(roots.configHome, "/home/player/.config");
    EXPECT_EQ(roots.winePrefixes, (std::vector<std::string>{"/games/prefix", "/home/player/.wine"}));
}

TEST(InstallRoots, WinePrefixesSetting) {
    ScopedVariable prefix("WINEPREFIX", nullptr);
    struct Case {
        nlohmann::json setting;
        std::vector<std::string> prefixes;
    };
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
