#pragma once
// Test support: the fixture of cover tests that talk to the services. Loopback fakes stand in for
// the ScreenScraper API and its media origin (the endpoints point at them), the logins are real
// secrets in the test session's keyring (so the keyring lock is held for the whole test), the
// quota records start empty and the cover clock stands still at a time the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "covers/cover_time.h"
#include "covers/providers.h"
#include "covers/quotas.h"
#include "covers/test_support/fake_web_service.h"
#include "foundation/metadata_settings.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "testing/keyring_lock.h"

namespace qn::test {

class CoverServiceTest : public ::testing::Test {
protected:
    // 2026-06-01 12:00:00 UTC
    static constexpr double kStartTime = 1780315200;

    void SetUp() override {
        ASSERT_TRUE(keyringLock.held());
        setNow(kStartTime);
        covers::setClockForTesting(&fakeNow);
        signOut();
        Settings::instance().remove("CoverProviders.QuotaStatus");
    }

    void TearDown() override {
        signOut();
        Settings::instance().remove("CoverProviders.QuotaStatus");
        covers::setClockForTesting(nullptr);
    }

    static void setNow(double seconds) { now().store(seconds); }
    static double fakeNow() { return now().load(); }

    // The developer and user logins every ScreenScraper request carries.
    static void signInScreenScraper(const std::string& userId = "player", const std::string& userPassword = "user pw&1",
                                    const std::string& devId = "devel", const std::string& devPassword = "dev pw&2") {
        ASSERT_TRUE(metadata::setScreenScraperDevLogin(devId, devPassword));
        ASSERT_TRUE(metadata::setScreenScraperUserLogin(userId, userPassword));
    }

    static void signOut() {
        metadata::setScreenScraperDevLogin("", "");
        metadata::setScreenScraperUserLogin("", "");
        metadata::setIgdbLogin("", "");
        metadata::setTheGamesDbApiKey("");
        metadata::setSteamGridDbApiKey("");
    }

    static std::string settingsFileText() {
        std::string text;
        readFile(Settings::instance().filePath(), text);
        return text;
    }

    KeyringLock keyringLock;
    FakeWebService api;
    FakeWebService media;
    ScopedEnvironment apiEndpoint = api.serve("screenscraper");
    ScopedEnvironment mediaEndpoint = media.serve("screenscraper_media");

private:
    static std::atomic<double>& now() {
        static std::atomic<double> value{kStartTime};
        return value;
    }
};

}  // namespace qn::test
