#pragma once
// Test support: the fixture of cover tests that talk to the services. Loopback fakes stand in for
// the ScreenScraper API and its media origin, Twitch's sign-in service, IGDB, SteamGridDB and
// TheGamesDB (the endpoints point at them), and check the credentials as the services do. The
// logins and keys are real secrets in the test session's keyring (so the keyring lock is held
// for the whole test), the quota records and IGDB's token start empty, the cover clock stands
// still at a time the test sets, and the cover sleeper returns at once, moving that clock on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "covers/cover_time.h"
#include "covers/igdb_client.h"
#include "covers/providers.h"
#include "covers/quotas.h"
#include "covers/test_support/fake_web_service.h"
#include "covers/test_support/web_cover_fixtures.h"
#include "foundation/log.h"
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
        covers::setSleeperForTesting(&fakeSleep);
        {
            std::lock_guard<std::mutex> lock(sleepsMutex());
            sleepLog().clear();
        }
        covers::forgetIgdbSessionForTesting();
        signOut();
        Settings::instance().remove("CoverProviders.QuotaStatus");
        checkCredentials();
    }

    void TearDown() override {
        signOut();
        Settings::instance().remove("CoverProviders.QuotaStatus");
        covers::forgetIgdbSessionForTesting();
        covers::setSleeperForTesting(nullptr);
        covers::setClockForTesting(nullptr);
    }

    static void setNow(double seconds) { now().store(seconds); }
    static double fakeNow() { return now().load(); }
    // Every wait the cover code asked for, in milliseconds, in order.
    static std::vector<long long> sleeps() {
        std::lock_guard<std::mutex> lock(sleepsMutex());
        return sleepLog();
    }

    // The developer and user logins every ScreenScraper request carries.
    static void signInScreenScraper(const std::string& userId = "player", const std::string& userPassword = "user pw&1",
                                    const std::string& devId = "devel", const std::string& devPassword = "dev pw&2") {
        std::string why;
        ASSERT_TRUE(metadata::setScreenScraperDevLogin(devId, devPassword, why)) << why;
        ASSERT_TRUE(metadata::setScreenScraperUserLogin(userId, userPassword, why)) << why;
    }

    void signInIgdb(const std::string& clientId = "quarn-client", const std::string& secret = "twitch s3cret&1") {
        std::string why;
        ASSERT_TRUE(metadata::setIgdbLogin(clientId, secret, why)) << why;
        std::lock_guard<std::mutex> lock(credentialsMutex);
        igdbClientId = clientId;
        igdbSecret = secret;
    }

    void signInSteamGridDb(const std::string& key = "sgdb-k3y") {
        std::string why;
        ASSERT_TRUE(metadata::setSteamGridDbApiKey(key, why)) << why;
        std::lock_guard<std::mutex> lock(credentialsMutex);
        steamGridDbKey = key;
    }

    void signInTheGamesDb(const std::string& key = "tgdb k3y&1") {
        std::string why;
        ASSERT_TRUE(metadata::setTheGamesDbApiKey(key, why)) << why;
        std::lock_guard<std::mutex> lock(credentialsMutex);
        theGamesDbKey = key;
    }

    static void signOut() {
        std::string why;
        metadata::setScreenScraperDevLogin("", "", why);
        metadata::setScreenScraperUserLogin("", "", why);
        metadata::setIgdbLogin("", "", why);
        metadata::setTheGamesDbApiKey("", why);
        metadata::setSteamGridDbApiKey("", why);
    }

    static std::string settingsFileText() {
        std::string text;
        readFile(Settings::instance().filePath(), text);
        return text;
    }

    // What the log file holds so far ("" when nothing was logged).
    static std::string logFileText() {
        std::string text;
        readFile(logFilePath(), text);
        return text;
    }

    // The lifetime the sign-in fake gives the next tokens it issues; none leaves "expires_in" out.
    void setTokenLifetime(std::optional<double> seconds) {
        std::lock_guard<std::mutex> lock(credentialsMutex);
        tokenLifetime = seconds;
    }

    // Tokens the sign-in fake issued, oldest first ("token-1", "token-2", ...).
    std::vector<std::string> issuedTokens() {
        std::lock_guard<std::mutex> lock(credentialsMutex);
        return issued;
    }

    // Expected credentials and the sign-in fake's tokens; declared before the fakes, which call
    // into them until they stop.
    std::mutex credentialsMutex;
    std::string igdbClientId, igdbSecret, steamGridDbKey, theGamesDbKey;
    std::optional<double> tokenLifetime = 5011271;
    std::vector<std::string> issued;

    KeyringLock keyringLock;
    FakeWebService api;
    FakeWebService media;
    FakeWebService twitch;
    FakeWebService igdb;
    FakeWebService steamGridDb;
    FakeWebService theGamesDb;
    ScopedEnvironment apiEndpoint = api.serve("screenscraper");
    ScopedEnvironment mediaEndpoint = media.serve("screenscraper_media");
    ScopedEnvironment twitchEndpoint = twitch.serve("twitch");
    ScopedEnvironment igdbEndpoint = igdb.serve("igdb");
    ScopedEnvironment steamGridDbEndpoint = steamGridDb.serve("steamgriddb");
    ScopedEnvironment theGamesDbEndpoint = theGamesDb.serve("thegamesdb");

    // The services' own checks: Twitch wants the client id and secret in a POST's query, IGDB the
    // client id and a token Twitch issued for it, SteamGridDB the key as a bearer token, and
    // TheGamesDB the key as "apikey". A test's scripted replies come only after these pass. Also
    // (re)installs the sign-in fake's token replies.
    void checkCredentials() {
        twitch.guard([this](const RecordedRequest& request) -> std::optional<Reply> {
            std::lock_guard<std::mutex> lock(credentialsMutex);
            if (request.method == "POST" && request.param("client_id") == igdbClientId &&
                request.param("client_secret") == igdbSecret && request.param("grant_type") == "client_credentials") {
                return std::nullopt;
            }
            return jsonReply(R"({"status":400,"message":"invalid client"})", 400);
        });
        twitch.handle("/oauth2/token", [this](const RecordedRequest&) {
            std::lock_guard<std::mutex> lock(credentialsMutex);
            issued.push_back("token-" + std::to_string(issued.size() + 1));
            return jsonReply(igdbTokenAnswer(issued.back(), tokenLifetime));
        });
        igdb.guard([this](const RecordedRequest& request) -> std::optional<Reply> {
            std::lock_guard<std::mutex> lock(credentialsMutex);
            const std::string authorization = request.header("Authorization");
            const bool known = authorization.rfind("Bearer ", 0) == 0 &&
                               std::find(issued.begin(), issued.end(), authorization.substr(7)) != issued.end();
            if (request.method == "POST" && request.header("Client-ID") == igdbClientId && known) return std::nullopt;
            return jsonReply(R"({"message":"Authorization Failure. Have you tried:"})", 401);
        });
        steamGridDb.guard([this](const RecordedRequest& request) -> std::optional<Reply> {
            std::lock_guard<std::mutex> lock(credentialsMutex);
            if (request.header("Authorization") == "Bearer " + steamGridDbKey) return std::nullopt;
            return jsonReply(R"({"success":false,"errors":["Invalid API key"]})", 401);
        });
        theGamesDb.guard([this](const RecordedRequest& request) -> std::optional<Reply> {
            std::lock_guard<std::mutex> lock(credentialsMutex);
            if (request.param("apikey") == theGamesDbKey) return std::nullopt;
            return jsonReply(R"({"code":401,"status":"This route requires and API key and no API key was provided."})",
                             401);
        });
    }

private:
    static void fakeSleep(std::chrono::milliseconds duration) {
        {
            std::lock_guard<std::mutex> lock(sleepsMutex());
            sleepLog().push_back(duration.count());
        }
        now().fetch_add(static_cast<double>(duration.count()) / 1000);
    }

    static std::atomic<double>& now() {
        static std::atomic<double> value{kStartTime};
        return value;
    }
    static std::mutex& sleepsMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<long long>& sleepLog() {
        static std::vector<long long> log;
        return log;
    }
};

}  // namespace qn::test
