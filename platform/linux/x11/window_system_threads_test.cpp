// The authority file's name put in the environment before threads start is the one libXau makes
// from HOME itself: X connections authenticate with the same file as without it.
#include "platform/window_system_threads.h"

#include <X11/Xauth.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/scoped_environment.h"

namespace qn::platform {
namespace {

TEST(WindowSystemThreads, TheAuthorityFileIsTheOneLibXauNames) {
    for (const char* home : {"/home/player", "/home/player/", "/", "/srv/x y"}) {
        test::ScopedEnvironment atHome{"HOME", home};
        test::ScopedEnvironment unnamed{"XAUTHORITY", std::nullopt};
        const std::string named = XauFileName();
        prepareWindowSystemForThreads();
        const char* set = std::getenv("XAUTHORITY");
        ASSERT_NE(set, nullptr) << home;
        EXPECT_EQ(set, named) << home;
    }
    // A name the user gave stays.
    test::ScopedEnvironment given{"XAUTHORITY", "/run/user/1000/gdm/Xauthority"};
    prepareWindowSystemForThreads();
    EXPECT_STREQ(std::getenv("XAUTHORITY"), "/run/user/1000/gdm/Xauthority");
}

}  // namespace
}  // namespace qn::platform
