// Uses the process's settings store (in the test's data folder) and the session's real keyring.
#include "foundation/metadata_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "testing/keyring_lock.h"

namespace qn::metadata {
namespace {

using Codes = std::vector<std::string>;
using nlohmann::json;

const Codes kTableOrder = {"us", "eu", "wor", "jp", "fr", "de", "es", "kr", "it", "pt", "au", "ss"};

// The metadata secrets have fixed keys, so these tests hold the shared keyring lock.
class MetadataSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyringLock.held());
        signOutEverywhere();
    }
    void TearDown() override { signOutEverywhere(); }

    static void signOutEverywhere() {
        std::string why;
        setScreenScraperDevLogin("", "", why);
        setScreenScraperUserLogin("", "", why);
        setIgdbLogin("", "", why);
        setTheGamesDbApiKey("", why);
        setSteamGridDbApiKey("", why);
        for (const char* key : {"Metadata.ScreenScraper.AutoSelectAmbiguity", "Metadata.ScreenScraper.OnlyScanMissing",
                                "Metadata.ScreenScraper.RegionPriority", "Metadata.ScreenScraper.PreferredRegion"}) {
            Settings::instance().remove(key);
        }
    }
    static std::string settingsFile() {
        std::string text;
        readFile(Settings::instance().filePath(), text);
        return text;
    }

    qn::test::KeyringLock keyringLock;
};

TEST_F(MetadataSettings, ScreenScraperHasNoBuiltInLoginAndSaysWhatIsMissing) {
    EXPECT_EQ(screenScraperDevId(), "");
    EXPECT_EQ(screenScraperDevPassword(), "");
    struct Case {
        const char* id;
        const char* password;
        bool configured;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"", "", false, "developer id and developer password"},
        {"my-id", "", false, "developer password"},
        {"", "my-password", false, "developer id"},
        {" my-id ", " my-password ", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.password);
        std::string why;
        ASSERT_TRUE(setScreenScraperDevLogin(c.id, c.password, why)) << why;
        ProviderStatus status = screenScraperStatus();
        EXPECT_EQ(status.configured, c.configured);
        EXPECT_NE(status.reason.find(c.reasonPart), std::string::npos) << status.reason;
        if (c.configured) {
            EXPECT_EQ(status.reason, "");
        }
        EXPECT_EQ(screenScraperDevId(), storedScreenScraperDevId());
        EXPECT_EQ(screenScraperDevPassword(), storedScreenScraperDevPassword());
    }
    EXPECT_EQ(screenScraperDevId(), "my-id");
    EXPECT_EQ(screenScraperDevPassword(), "my-password");
}

TEST_F(MetadataSettings, SecretsGoToTheKeyringAndNeverToTheSettingsFile) {
    std::string why;
    ASSERT_TRUE(setScreenScraperDevLogin("dev-name", "dev-secret-1", why)) << why;
    ASSERT_TRUE(setScreenScraperUserLogin("user-name", " user-secret-2 ", why)) << why;
    ASSERT_TRUE(setIgdbLogin("igdb-client", "igdb-secret-3", why)) << why;
    ASSERT_TRUE(setTheGamesDbApiKey("tgdb-secret-4", why)) << why;
    ASSERT_TRUE(setSteamGridDbApiKey("sgdb-secret-5", why)) << why;

    EXPECT_EQ(screenScraperUserId(), "user-name");
    EXPECT_EQ(igdbClientId(), "igdb-client");
    EXPECT_EQ(screenScraperUserPassword(), "user-secret-2");
    EXPECT_EQ(igdbClientSecret(), "igdb-secret-3");
    EXPECT_EQ(theGamesDbApiKey(), "tgdb-secret-4");
    EXPECT_EQ(steamGridDbApiKey(), "sgdb-secret-5");
    EXPECT_EQ(credentials::read("metadata", "screenscraper.userPassword", why), "user-secret-2");
    EXPECT_EQ(credentials::read("metadata", "igdb.clientSecret", why), "igdb-secret-3");

    std::string file = settingsFile();
    EXPECT_NE(file.find("\"Metadata.IGDB.ClientID\": \"igdb-client\""), std::string::npos) << file;
    for (const char* secret : {"dev-secret", "user-secret", "igdb-secret", "tgdb-secret", "sgdb-secret"}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }
}

TEST_F(MetadataSettings, BlankFieldsSignOut) {
    std::string why;
    ASSERT_TRUE(setIgdbLogin("igdb-client", "igdb-secret", why)) << why;
    ASSERT_TRUE(setIgdbLogin("  ", " \t", why)) << why;
    EXPECT_FALSE(Settings::instance().has("Metadata.IGDB.ClientID"));
    EXPECT_EQ(credentials::read("metadata", "igdb.clientSecret", why), std::nullopt);

    ASSERT_TRUE(setScreenScraperUserLogin("user-name", "user-secret", why)) << why;
    ASSERT_TRUE(setScreenScraperUserLogin("user-name", "", why)) << why;
    EXPECT_EQ(screenScraperUserId(), "user-name");
    EXPECT_EQ(screenScraperUserPassword(), "");
}

TEST_F(MetadataSettings, SwitchesHaveTheirDefaults) {
    EXPECT_FALSE(autoSelectAmbiguity());
    EXPECT_TRUE(onlyScanMissing());
    setAutoSelectAmbiguity(true);
    setOnlyScanMissing(false);
    EXPECT_TRUE(autoSelectAmbiguity());
    EXPECT_FALSE(onlyScanMissing());
    Settings::instance().set("Metadata.ScreenScraper.OnlyScanMissing", "no");
    EXPECT_TRUE(onlyScanMissing());
}

TEST(MetadataRegions, NormalizeKeepsKnownCodesFirstThenTheTable) {
    struct Case {
        Codes input;
        Codes expected;
    };
    const Case cases[] = {
        {{}, kTableOrder},
        {{" JP ", "jp", "xx", "eu"}, {"jp", "eu", "us", "wor", "fr", "de", "es", "kr", "it", "pt", "au", "ss"}},
        {{"ss", "", "SS", "au"}, {"ss", "au", "us", "eu", "wor", "jp", "fr", "de", "es", "kr", "it", "pt"}},
        {kTableOrder, kTableOrder},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeRegionPriority(c.input), c.expected);
}

TEST(MetadataRegions, DisplayNamesMatchExactly) {
    ASSERT_EQ(regionTable().size(), 12u);
    EXPECT_EQ(regionDisplayName("de"), "Germany");
    EXPECT_EQ(regionDisplayName("ss"), "ScreenScraper default");
    EXPECT_EQ(regionDisplayName("DE"), "DE");
    EXPECT_EQ(regionDisplayName("br"), "br");
}

TEST_F(MetadataSettings, RegionPriorityIsStoredWithThePreferredRegion) {
    Settings& settings = Settings::instance();
    for (const json& stored : {json("jp"), json::object({{"jp", 1}})}) {
        settings.set("Metadata.ScreenScraper.RegionPriority", stored);
        EXPECT_EQ(regionPriority(), kTableOrder);
    }
    settings.set("Metadata.ScreenScraper.RegionPriority", json::array({1, "fr", nullptr, "FR", "jp"}));
    EXPECT_EQ(regionPriority(), normalizeRegionPriority({"fr", "jp"}));

    // Already the table order: both keys are still written.
    std::filesystem::remove(settings.filePath());
    setRegionPriority(kTableOrder);
    json file = json::parse(settingsFile());
    EXPECT_EQ(file["Metadata.ScreenScraper.RegionPriority"], json(kTableOrder));
    EXPECT_EQ(file["Metadata.ScreenScraper.PreferredRegion"], "us");

    setRegionPriority({"Jp", "eu"});
    EXPECT_EQ(regionPriority(), normalizeRegionPriority({"jp", "eu"}));
    EXPECT_EQ(settings.getString("Metadata.ScreenScraper.PreferredRegion", ""), "jp");
}

TEST_F(MetadataSettings, TryOrderPutsTheGamesRegionFirst) {
    setRegionPriority({"jp"});
    const Codes priority = regionPriority();
    Codes withoutEu;
    for (const std::string& code : priority) {
        if (code != "eu") withoutEu.push_back(code);
    }
    withoutEu.insert(withoutEu.begin(), "eu");
    Codes br = priority;
    br.insert(br.begin(), "br");

    EXPECT_EQ(regionTryOrder(" EU "), withoutEu);
    EXPECT_EQ(regionTryOrder("br"), br);
    EXPECT_EQ(regionTryOrder(""), priority);
}

}  // namespace
}  // namespace qn::metadata
