#pragma once
// What each cover provider may still be asked: pauses until a time, with a reason for the user,
// and the request counts of the provider's current period. All of it lives in the settings value
// "CoverProviders.QuotaStatus" (one member per provider key), so a pause survives a restart.
// Every read and read-modify-write holds the quota lock, which comes before the settings lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "covers/providers.h"

namespace qn::covers {

struct QuotaStatus {
    std::optional<double> blockedUntil;  // seconds since 1970
    std::string reason;
    std::optional<int32_t> used;
    std::optional<int32_t> limit;
    std::optional<int32_t> remaining;
};

// The provider's record; all empty when it has none (or a record of the wrong shape).
QuotaStatus quotaStatus(Provider provider);
// False while the provider is blocked until a time after now.
bool isAvailable(Provider provider);

// One read-modify-write of the provider's member, stamped with "updatedAt" and saved at once.
void updateQuotaEntry(Provider provider, const std::function<void(nlohmann::json&)>& change);
// Blocks until the time with the reason; a running longer block is kept as it is.
void block(Provider provider, double until, const std::string& reason);
// Writes each count that has a value; the others keep what they had.
void recordCounts(Provider provider, std::optional<int32_t> used, std::optional<int32_t> limit,
                  std::optional<int32_t> remaining);
// Forgets everything about the provider (new credentials were saved).
void clearQuotaStatus(Provider provider);

// ScreenScraper's next daily reset: the next midnight in Central European (summer) time.
double nextScreenScraperReset();
// TheGamesDB's monthly allowance is used up: remaining 0 and blocked until the refresh, which is
// refreshSeconds from now when known and positive, else the first of next month, 00:00 UTC.
void theGamesDbAllowanceUsedUp(std::optional<int32_t> refreshSeconds);

}  // namespace qn::covers
