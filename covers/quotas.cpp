/*
 * Keeps one JSON object in the settings, a member per provider, and answers from it whether a
 * provider may be asked now. Readers check each field by itself, so one malformed field reads as
 * unset without spoiling the others. block and recordCounts write through updateQuotaEntry, which
 * loads the whole object, lets a callback change one member under the lock and stores everything
 * again. The reset times are worked out in UTC seconds with fixed offsets, so the machine's own
 * time zone has no influence.
 */
#include "covers/quotas.h"

#include <algorithm>
#include <ctime>

#include <nlohmann/json.hpp>

#include "covers/cover_time.h"
#include "covers/json_readers.h"
#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/mutex.h"

namespace qn::covers {
namespace {

const char* const kQuotaKey = "CoverProviders.QuotaStatus";

// Makes each read-change-write of the stored object whole.
Mutex gQuotaLock;

// The stored object, or an empty one in place of anything else.
nlohmann::json readAll() QN_REQUIRES(gQuotaLock) {
    nlohmann::json all = Settings::instance().get(kQuotaKey);
    return all.is_object() ? all : nlohmann::json::object();
}

void writeAll(const nlohmann::json& all) QN_REQUIRES(gQuotaLock) { Settings::instance().set(kQuotaKey, all); }

// A blocked-until time that a time_t can hold, else none: a value no clock reaches would never
// expire, and one that is not finite could not be compared or shown.
std::optional<double> blockTime(const nlohmann::json& entry) {
    const auto found = entry.find("blockedUntil");
    if (found == entry.end() || !found->is_number()) return std::nullopt;
    const double until = found->get<double>();
    long long whole = 0;
    if (!toTimeT(until, whole)) return std::nullopt;
    return until;
}

// A fraction is cut to its whole part and a number outside int32_t reads as unset: 2.9 gives 2,
// 1e12 gives none.
std::optional<int32_t> count(const nlohmann::json& entry, const char* name) {
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_number()) return std::nullopt;
    return jsonInt(*found);
}

// 00:00 UTC of the day; month may run past 12 (it rolls into the next year).
double utcMidnight(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    // timegm takes the fields as UTC, where mktime would apply the local zone, and normalises
    // them: year 2026, month 13, day 1 becomes 2027-01-01.
    return static_cast<double>(timegm(&fields));
}

std::tm utcFields(double seconds) {
    long long whole = 0;
    toTimeT(seconds, whole);
    const time_t time = static_cast<time_t>(whole);
    std::tm fields{};
    gmtime_r(&time, &fields);
    return fields;
}

// 01:00 UTC of the last Sunday of the month (March or October), when Europe changes its clocks.
long long lastSundayOneAm(int year, int month) {
    // Both months have 31 days, so the search can start from day 31 and walk back.
    const double lastDay = utcMidnight(year, month, 31) + 3600;
    const int weekday = utcFields(lastDay).tm_wday;
    // tm_wday counts from Sunday as 0, so it is the number of days to go back: 31 March 2026 is a
    // Tuesday (2), which gives 29 March.
    return static_cast<long long>(lastDay) - static_cast<long long>(weekday) * 86400;
}

}  // namespace

QuotaStatus quotaStatus(Provider provider) {
    MutexLock lock(gQuotaLock);
    const nlohmann::json all = readAll();
    const auto found = all.find(providerKey(provider));
    QuotaStatus status;
    if (found == all.end() || !found->is_object()) return status;
    const nlohmann::json& entry = *found;
    status.blockedUntil = blockTime(entry);
    status.reason = stringMember(entry, "reason");
    status.used = count(entry, "used");
    status.limit = count(entry, "limit");
    status.remaining = count(entry, "remaining");
    return status;
}

bool isAvailable(Provider provider) {
    // quotaStatus takes and releases the lock itself, so the answer is a snapshot that another
    // thread may change right after.
    const QuotaStatus status = quotaStatus(provider);
    return !(status.blockedUntil && *status.blockedUntil > currentTime());
}

void updateQuotaEntry(Provider provider, const std::function<void(nlohmann::json&)>& change) {
    MutexLock lock(gQuotaLock);
    nlohmann::json all = readAll();
    const char* key = providerKey(provider);
    // A record of another shape, such as a plain string, is replaced by an empty object, because
    // assigning a member by name would throw on it.
    nlohmann::json entry = nlohmann::json::object();
    const auto found = all.find(key);
    if (found != all.end() && found->is_object()) entry = *found;
    // If the callback throws, nothing has been stored yet and the old record stays.
    change(entry);
    entry["updatedAt"] = currentTime();
    all[key] = std::move(entry);
    writeAll(all);
}

void block(Provider provider, double until, const std::string& reason) {
    updateQuotaEntry(provider, [&](nlohmann::json& entry) {
        const std::optional<double> running = blockTime(entry);
        // Returning here leaves time and reason untouched as a pair, so the reason still explains
        // the time. An equal or later end, or an expired block, falls through and is overwritten.
        if (running && *running > until && *running > currentTime()) return;  // never shortened
        entry["blockedUntil"] = until;
        entry["reason"] = reason;
    });
    log(std::string("Cover provider ") + providerKey(provider) + " blocked until " + formatIsoTime(until) + ": " +
        reason);
}

void recordCounts(Provider provider, std::optional<int32_t> used, std::optional<int32_t> limit,
                  std::optional<int32_t> remaining) {
    updateQuotaEntry(provider, [&](nlohmann::json& entry) {
        if (used) entry["used"] = *used;
        if (limit) entry["limit"] = *limit;
        if (remaining) entry["remaining"] = *remaining;
    });
}

void clearQuotaStatus(Provider provider) {
    MutexLock lock(gQuotaLock);
    nlohmann::json all = Settings::instance().get(kQuotaKey);
    // Erasing a missing key changes nothing; a value that is not an object is written back as it
    // was.
    if (all.is_object()) all.erase(providerKey(provider));
    writeAll(all);
}

double nextScreenScraperReset() {
    long long now = 0;
    if (!toTimeT(currentTime(), now)) return currentTime() + 86400;
    // The UTC year is enough: both clock changes lie far from the turn of the year, where the
    // local year can differ.
    const int year = utcFields(static_cast<double>(now)).tm_year + 1900;
    const long long summerStart = lastSundayOneAm(year, 3);
    const long long summerEnd = lastSundayOneAm(year, 10);
    // The end is exclusive: at 01:00:00 UTC on the October Sunday the offset is already 3600.
    const long long offset = summerStart <= now && now < summerEnd ? 7200 : 3600;
    // Floor division: times before 1970 round toward the earlier day as well.
    long long day = (now + offset) / 86400;
    if ((now + offset) % 86400 < 0) --day;
    // Goes to the start of the next local day and back to UTC. 2026-07-01T21:59:59Z is 23:59:59
    // local, so the result is 22:00:00Z, one second later; exactly at midnight it is the following
    // midnight.
    return static_cast<double>(day * 86400 + 86400 - offset);
}

void theGamesDbAllowanceUsedUp(std::optional<int32_t> refreshSeconds) {
    const double now = currentTime();
    double until = 0;
    if (refreshSeconds && *refreshSeconds > 0) {
        until = now + *refreshSeconds;
    } else {
        const std::tm today = utcFields(now);
        // tm_mon counts from 0, so adding 2 gives next month counted from 1: December (11) becomes
        // 13, which rolls over to January.
        until = utcMidnight(today.tm_year + 1900, today.tm_mon + 2, 1);
    }
    // This and the block are two separate saves. The remaining count becomes 0 even when a longer
    // running block is kept.
    recordCounts(Provider::TheGamesDB, std::nullopt, std::nullopt, 0);
    block(Provider::TheGamesDB, until, "monthly allowance used up");
}

}  // namespace qn::covers
