/*
 * Checks the quota records against a clock the tests set: blocks, counts, malformed stored values,
 * reset times and the texts shown to the user. The fixture also pins the process time zone, so
 * that local times in messages come out alike on every machine. Tests write through the public
 * functions or put odd values straight into the settings, then read back through quotaStatus, the
 * raw settings value or the settings file.
 */
#include "covers/quotas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <nlohmann/json.hpp>

#include "covers/provider_records.h"
#include "covers/test_support/cover_test_fixture.h"
#include "foundation/ids.h"

namespace qn::covers {
namespace {

using nlohmann::json;

// The text must be one that parseIsoTime can read, since the result is taken without a check.
double utc(const char* iso) { return *parseIsoTime(iso); }

// Central European time with its summer time, written out so no time zone files are needed.
class PinnedTimeZone {
public:
    PinnedTimeZone() {
        // Copied before setenv runs, because the pointer from getenv may not outlive a change of
        // the variable.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        // POSIX counts offsets westward, so -1 means one hour ahead of UTC. Summer time runs from
        // the last Sunday of March, at 02:00 by default, to the last Sunday of October at 03:00
        // local time.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~PinnedTimeZone() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        // The C library keeps its own copy of the zone, which would stay pinned without this call.
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from set to an empty text: the destructor
    // then removes the variable.
    std::optional<std::string> saved_;
};

class Quotas : public test::CoverServiceTest {
protected:
    // The raw value, past the checks of quotaStatus, so that tests can see the shape that was
    // stored.
    static json stored() { return Settings::instance().get("CoverProviders.QuotaStatus"); }
    PinnedTimeZone zone;
};

TEST_F(Quotas, ABlockIsNeverShortenedAndExpiresByItself) {
    block(Provider::IGDB, kStartTime + 3600, "a");
    EXPECT_FALSE(isAvailable(Provider::IGDB));
    EXPECT_TRUE(isAvailable(Provider::SteamGridDB));

    setNow(kStartTime + 10);
    // Ends before the running block, which has 3590 seconds left, so neither the time nor the
    // reason may change.
    block(Provider::IGDB, kStartTime + 60, "b");
    QuotaStatus status = quotaStatus(Provider::IGDB);
    EXPECT_EQ(status.blockedUntil, kStartTime + 3600);
    EXPECT_EQ(status.reason, "a");
    EXPECT_EQ(stored()["igdb"]["updatedAt"], kStartTime + 10) << "even a kept block stamps the record";

    setNow(kStartTime + 3600);
    EXPECT_TRUE(isAvailable(Provider::IGDB)) << "a block until now no longer blocks";
    block(Provider::IGDB, kStartTime + 3660, "b");
    EXPECT_EQ(quotaStatus(Provider::IGDB).blockedUntil, kStartTime + 3660) << "an expired block is replaced";
    EXPECT_EQ(quotaStatus(Provider::IGDB).reason, "b");

    // Parsed from the file's text and not asked of Settings, whose value in memory would not prove
    // a save.
    const json file = json::parse(settingsFileText());
    EXPECT_EQ(file["CoverProviders.QuotaStatus"]["igdb"]["reason"], "b") << "saved at once";
    clearQuotaStatus(Provider::IGDB);
    EXPECT_TRUE(isAvailable(Provider::IGDB));
    EXPECT_FALSE(stored().contains("igdb"));
}

TEST_F(Quotas, CountsAndRecordsOfTheWrongShape) {
    recordCounts(Provider::IGDB, 1, 100, 99);
    // Only the used count is given here, so the limit of 100 and the remaining 99 must survive
    // from the first call.
    recordCounts(Provider::IGDB, 5, std::nullopt, std::nullopt);
    QuotaStatus status = quotaStatus(Provider::IGDB);
    EXPECT_EQ(status.used, 5);
    EXPECT_EQ(status.limit, 100);
    EXPECT_EQ(status.remaining, 99);
    EXPECT_FALSE(status.blockedUntil);

    // A string in place of the whole object reads as no records at all, and the next write begins
    // a new object with just its own member.
    Settings::instance().set("CoverProviders.QuotaStatus", "broken");
    EXPECT_FALSE(quotaStatus(Provider::IGDB).used);
    block(Provider::SteamGridDB, kStartTime + 5, "rate limit");
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(stored()["steamgriddb"].is_object());

    // Members of the wrong type read as unset; so do block times no clock reaches.
    const json odd = {{"igdb", {{"blockedUntil", "tomorrow"}, {"reason", 5}, {"used", "7"}, {"limit", 2.9}}},
                      {"thegamesdb", {{"blockedUntil", 1e300}, {"remaining", 1e12}}},
                      {"screenscraper", {{"blockedUntil", std::numeric_limits<double>::infinity()}}},
                      {"steamgriddb", "blocked"}};
    Settings::instance().set("CoverProviders.QuotaStatus", odd);
    status = quotaStatus(Provider::IGDB);
    EXPECT_FALSE(status.blockedUntil);
    EXPECT_EQ(status.reason, "");
    EXPECT_FALSE(status.used);
    // The fraction is cut off, while the text "7" above is not converted to a number.
    EXPECT_EQ(status.limit, 2);
    EXPECT_FALSE(quotaStatus(Provider::TheGamesDB).blockedUntil);
    EXPECT_FALSE(quotaStatus(Provider::TheGamesDB).remaining);
    EXPECT_TRUE(isAvailable(Provider::TheGamesDB));
    EXPECT_TRUE(isAvailable(Provider::ScreenScraper));
    EXPECT_TRUE(isAvailable(Provider::SteamGridDB));
    block(Provider::SteamGridDB, kStartTime + 5, "rate limit");
    EXPECT_FALSE(isAvailable(Provider::SteamGridDB)) << "the next update writes a well-formed record";
}

TEST_F(Quotas, AllBlockedCountsOnlyConfiguredProviders) {
    std::string why;
    for (Provider provider : {Provider::ScreenScraper, Provider::IGDB, Provider::SteamGridDB, Provider::TheGamesDB}) {
        block(provider, kStartTime + 600, "limit");
    }
    // With no provider set up there is none to wait for, so the blocks written for all four do not
    // count.
    EXPECT_FALSE(allProvidersBlocked()) << "nothing configured";

    ASSERT_TRUE(metadata::setSteamGridDbApiKey("key", why)) << why;
    clearQuotaStatus(Provider::SteamGridDB);
    EXPECT_FALSE(allProvidersBlocked());
    // Leaves a record with a count but no block time, and the message below ends without saying
    // when scraping resumes.
    recordCounts(Provider::SteamGridDB, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(allBlockedMessage(false),
              "Scrape not started: every cover provider (SteamGridDB) has reached its API limit.");

    // The message must name the earlier of two ends. TheGamesDB still has its block from the loop,
    // ten minutes after the start time and 14:10 in the pinned zone, while this one lasts until
    // local midnight.
    block(Provider::SteamGridDB, utc("2026-06-01T22:00:00Z"), "rate limit");
    ASSERT_TRUE(metadata::setTheGamesDbApiKey("key", why)) << why;
    EXPECT_TRUE(allProvidersBlocked());
    EXPECT_EQ(allBlockedMessage(true),
              "Scrape stopped: every cover provider (SteamGridDB, TheGamesDB) has reached its API limit. "
              "The first one resumes Jun 01 at 14:10.");
}

TEST_F(Quotas, ScreenScraperResetsAtCentralEuropeanMidnight) {
    struct Case {
        const char* now;
        const char* reset;
    };
    // The rows surround both clock changes of 2026, then a winter midnight, a summer one and the
    // new year. On 25 October 00:59 UTC is still summer time and the day ends at 22:00 UTC; one
    // minute later it ends at 23:00. The last row is already 00:30 on 1 January in local time.
    const Case cases[] = {
        {"2026-03-29T00:30:00Z", "2026-03-29T23:00:00Z"},
        {"2026-03-29T01:30:00Z", "2026-03-29T22:00:00Z"},
        {"2026-10-25T00:59:00Z", "2026-10-25T22:00:00Z"},
        {"2026-10-25T01:00:00Z", "2026-10-25T23:00:00Z"},
        {"2026-01-15T23:00:00Z", "2026-01-16T23:00:00Z"},
        {"2026-07-01T21:59:59Z", "2026-07-01T22:00:00Z"},
        {"2026-12-31T23:30:00Z", "2027-01-01T23:00:00Z"},
    };
    for (const Case& c : cases) {
        // The fraction must be dropped, not rounded: 21:59:59.75 rounded up would be midnight
        // itself and give the reset a day later.
        setNow(utc(c.now) + 0.75);
        EXPECT_EQ(formatIsoTime(nextScreenScraperReset()), c.reset) << c.now;
    }
}

TEST_F(Quotas, TheGamesDbWaitsForItsRefreshOrTheNextMonth) {
    setNow(utc("2026-12-15T10:00:00Z"));
    theGamesDbAllowanceUsedUp(std::nullopt);
    QuotaStatus status = quotaStatus(Provider::TheGamesDB);
    EXPECT_EQ(formatIsoTime(*status.blockedUntil), "2027-01-01T00:00:00Z");
    EXPECT_EQ(status.remaining, 0);
    EXPECT_EQ(status.reason, "monthly allowance used up");

    // Without this the block until January 2027 would outlast the new one and be kept.
    clearQuotaStatus(Provider::TheGamesDB);
    setNow(utc("2026-04-30T23:59:00Z"));
    // A refresh of zero seconds is treated like an unknown one and falls back to the first of the
    // month.
    theGamesDbAllowanceUsedUp(0);
    EXPECT_EQ(formatIsoTime(*quotaStatus(Provider::TheGamesDB).blockedUntil), "2026-05-01T00:00:00Z");
    clearQuotaStatus(Provider::TheGamesDB);
    // Two hours from 23:59 pass the end of the month, which shows that a known refresh is used in
    // place of the month's start.
    theGamesDbAllowanceUsedUp(7200);
    EXPECT_EQ(formatIsoTime(*quotaStatus(Provider::TheGamesDB).blockedUntil), "2026-05-01T01:59:00Z");
}

TEST_F(Quotas, LocalTimes) {
    EXPECT_EQ(formatLocalTime(utc("2026-06-01T22:00:00Z")), "Jun 02 at 00:00");
    // Seconds are cut off, so 08:07:59.9 shows minute 07 and not 08; January adds one hour where
    // June adds two.
    EXPECT_EQ(formatLocalTime(utc("2026-01-05T08:07:59Z") + 0.9), "Jan 05 at 09:07");
    EXPECT_EQ(formatLocalTime(1e300), "");
    EXPECT_EQ(formatLocalTime(std::nan("")), "");
    // The number fits a 64-bit time_t, but its year, some 285 billion, does not fit the int of
    // tm_year.
    EXPECT_EQ(formatLocalTime(9e18), "") << "a year the calendar cannot hold";
}

}  // namespace
}  // namespace qn::covers
