#include "covers/providers.h"

#include <gtest/gtest.h>

#include "covers/cover_http.h"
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

// What a user is told when a provider got no answer: the transport's failure in his words.
TEST(Providers, TheCauseOfNoAnswer) {
    struct Case {
        http::Failure failure;
        const char* detail;
        const char* error;
        const char* cause;
    };
    const Case cases[] = {
        {http::Failure::kConnect, "server name not found", "connect: server name not found", "server name not found"},
        {http::Failure::kConnect, "connection refused", "", "connection refused"},
        {http::Failure::kConnect, "network is unreachable", "", "no network"},
        {http::Failure::kConnect, "no route to host", "", "no network"},
        {http::Failure::kConnect, "timed out", "", "timed out"},
        {http::Failure::kTimedOut, "", "request: timed out", "timed out"},
        {http::Failure::kNoReply, "", "", "connection dropped"},
        {http::Failure::kSecure, "certificate not trusted for example.org", "", "certificate not trusted for example.org"},
    };
    for (const Case& c : cases) {
        http::Response response;
        response.failure = c.failure;
        response.failureDetail = c.detail;
        response.error = c.error;
        EXPECT_EQ(noAnswerCause(response), c.cause) << c.detail;
    }
}

// Providers kept from being asked for one cause share a sentence; refusals name what was refused;
// a provider that answered once in the run is not said to be unreachable.
TEST(Providers, WhatKeptProvidersFromBeingAsked) {
    const auto unreached = [](const char* cause) {
        Reach reach;
        reach.unreachable = true;
        reach.cause = cause;
        return reach;
    };
    RejectedProviders run;
    EXPECT_EQ(reachText(run), "");
    run.reached[Provider::TheGamesDB] = unreached("server name not found");
    run.reached[Provider::ScreenScraper] = unreached("server name not found");
    run.reached[Provider::IGDB] = unreached("timed out");
    run.reached[Provider::IGDB].answered = true;
    run.reached[Provider::SteamGridDB].answered = true;
    run.refused.insert(Provider::SteamGridDB);
    EXPECT_EQ(reachText(run), "ScreenScraper and TheGamesDB could not be reached: server name not found. SteamGridDB "
                              "rejected your key.");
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
