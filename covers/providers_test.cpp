#include "covers/providers.h"

#include <gtest/gtest.h>

#include "covers/provider_records.h"
#include "covers/test_support/cover_test_fixture.h"

namespace qn::covers {
namespace {

TEST(Providers, KeysAndNames) {
    struct Case {
        int value;
        const char* key;
        const char* name;
    };
    const Case cases[] = {{0, "screenscraper", "ScreenScraper"}, {1, "igdb", "IGDB"}, {2, "steamgriddb", "SteamGridDB"},
                          {3, "thegamesdb", "TheGamesDB"},       {7, "thegamesdb", "TheGamesDB"}, {-1, "thegamesdb", "TheGamesDB"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(providerKey(static_cast<Provider>(c.value)), c.key);
        EXPECT_STREQ(providerName(static_cast<Provider>(c.value)), c.name);
    }
}

TEST(Providers, LocalPaths) {
    EXPECT_FALSE(isLocalPath(""));
    EXPECT_FALSE(isLocalPath("https://images.example/a.png"));
    EXPECT_FALSE(isLocalPath("http://images.example/a.png"));
    EXPECT_TRUE(isLocalPath("/home/user/covers/a.png"));
    EXPECT_TRUE(isLocalPath("HTTP://images.example/a.png"));
    EXPECT_TRUE(isLocalPath("file:///home/user/a.png"));
}

using ConfiguredProviders = test::CoverServiceTest;

TEST_F(ConfiguredProviders, AreReadAnewFromTheLoginsAndKeys) {
    EXPECT_TRUE(configuredProviders().empty());
    std::string why;
    ASSERT_TRUE(metadata::setSteamGridDbApiKey("key", why)) << why;
    EXPECT_EQ(configuredProviders(), std::vector<Provider>{Provider::SteamGridDB});

    signInScreenScraper("player", "");
    EXPECT_EQ(configuredProviders(), std::vector<Provider>{Provider::SteamGridDB}) << "a user id without password";
    signInScreenScraper("player", "pw", "", "");
    EXPECT_FALSE(screenScraperUserConfigured()) << "no request can go out without a developer login";
    signInScreenScraper("player", "pw");
    ASSERT_TRUE(metadata::setIgdbLogin("client", "", why)) << why;
    EXPECT_FALSE(igdbConfigured());
    ASSERT_TRUE(metadata::setIgdbLogin("client", "secret", why)) << why;
    ASSERT_TRUE(metadata::setTheGamesDbApiKey("key", why)) << why;
    EXPECT_EQ(configuredProviders(), (std::vector<Provider>{Provider::ScreenScraper, Provider::IGDB,
                                                            Provider::SteamGridDB, Provider::TheGamesDB}));
}

}  // namespace
}  // namespace qn::covers
