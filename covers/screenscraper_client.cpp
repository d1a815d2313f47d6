/*
 * Guards each ScreenScraper request with the quota store and feeds what comes back into it.
 * screenScraperGet first checks the login and the pause, then sends, then turns a refusal status
 * into a pause or a good answer into recorded counts. The store is the only link between calls: a
 * block written after one exchange is what stops the next one before it is sent.
 */
#include "covers/screenscraper_client.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "covers/cover_http.h"
#include "covers/cover_time.h"
#include "covers/json_readers.h"
#include "covers/quotas.h"
#include "covers/screenscraper_answers.h"
#include "covers/screenscraper_login.h"
#include "covers/service_base.h"
#include "foundation/http.h"
#include "foundation/metadata_settings.h"

namespace qn::covers {
namespace {

// The pause a refusal status asks for; false for every other status.
bool refusalBlock(int status, double now, double& until, const char*& reason) {
    // `until` and `reason` are written only when the result is true, so the caller must not read
    // them otherwise. Times are in seconds: 1800 is half an hour from now.
    switch (status) {
    case 401:
    case 423:
        until = now + 1800;
        reason = "API closed by ScreenScraper (server busy)";
        return true;
    case 429:
        until = now + 60;
        reason = "too many requests per minute";
        return true;
    case 430:
        // A daily quota comes back at the service's reset, not a fixed time after the refusal.
        until = nextScreenScraperReset();
        reason = "daily request quota used up";
        return true;
    case 431:
        until = nextScreenScraperReset();
        reason = "daily quota for unrecognized games used up";
        return true;
    default:
        return false;
    }
}

// Starts with a space so that it can be appended to a reason, as in " (2000/2000)".
std::string countsText(int32_t used, int32_t allowed) {
    return " (" + std::to_string(used) + "/" + std::to_string(allowed) + ")";
}

void recordUserCounts(const UserCounts& counts) {
    // What is left can only be worked out from both counts: 12 of 20000 leaves 19988, and a use
    // above the allowance is clamped to 0.
    if (counts.today && counts.max) {
        // In 64 bits: the difference of two 32-bit counts may not fit in one.
        const int64_t left = std::clamp<int64_t>(static_cast<int64_t>(*counts.max) - *counts.today, 0,
                                                 std::numeric_limits<int32_t>::max());
        recordCounts(Provider::ScreenScraper, counts.today, counts.max, static_cast<int32_t>(left));
        if (*counts.max > 0 && *counts.today >= *counts.max) {
            block(Provider::ScreenScraper, nextScreenScraperReset(),
                  "daily request quota used up" + countsText(*counts.today, *counts.max));
            // Returning here keeps the daily reason when both quotas are used up; the check below
            // would block again with its own text.
            return;
        }
    } else {
        // One count alone is still recorded, with the remainder left unknown.
        recordCounts(Provider::ScreenScraper, counts.today, counts.max, std::nullopt);
    }
    if (counts.koToday && counts.koMax && *counts.koMax > 0 && *counts.koToday >= *counts.koMax) {
        block(Provider::ScreenScraper, nextScreenScraperReset(),
              "daily quota for unrecognized games used up" + countsText(*counts.koToday, *counts.koMax));
    }
}

}  // namespace

std::string screenScraperUrl(const std::string& endpointFile) {
    // The query is already open, so callers append their parameters with a leading "&". The result
    // contains passwords and must not end up in messages.
    return serviceBase("screenscraper", "https://api.screenscraper.fr") + "/api2/" + endpointFile + "?" + screenScraperLoginQuery(currentScreenScraperLogin(), true);
}

std::optional<nlohmann::json> screenScraperGet(const std::string& url, LookupFailure& failure, std::string& why) {
    // Every request needs the developer login; there is no built-in one to fall back to.
    if (const metadata::ProviderStatus status = metadata::screenScraperStatus(); !status.configured) {
        failure = LookupFailure::NotAsked;
        why = status.reason;
        return std::nullopt;
    }
    // Asked before sending, so a paused provider costs no request.
    if (!isAvailable(Provider::ScreenScraper)) {
        const QuotaStatus quota = quotaStatus(Provider::ScreenScraper);
        std::string text = "ScreenScraper is paused";
        if (quota.blockedUntil) text += " until " + formatLocalTime(*quota.blockedUntil);
        text += ": " + (quota.reason.empty() ? std::string("API limit reached") : quota.reason) + ".";
        failure = LookupFailure::NotAsked;
        why = text;
        return std::nullopt;
    }

    const http::Response response = coverGet(url);
    // Read after the exchange, so a pause runs from the answer and not from the moment of sending.
    const double now = currentTime();
    double until = 0;
    const char* reason = nullptr;
    // Has to come before the status check below, which returns for refusals as well.
    if (refusalBlock(response.status, now, until, reason)) block(Provider::ScreenScraper, until, reason);
    if (response.status < 200 || response.status > 299) {
        failure = exchangeFailure(response);
        // A negative status means no answer arrived, so the transport's own error text is the
        // message.
        why = response.status < 0 ? response.error : "ScreenScraper HTTP " + std::to_string(response.status);
        return std::nullopt;
    }

    std::optional<nlohmann::json> answer = parseJson(response.body);
    if (!answer) {
        failure = LookupFailure::Failed;
        why = "ScreenScraper response could not be decoded.";
        return std::nullopt;
    }
    // May pause the provider for the next call; an answer without user counts leaves the store as
    // it was.
    if (const UserCounts counts = readUserCounts(*answer); counts.reported) recordUserCounts(counts);
    // Even an answer that used up the quota is a good answer.
    return answer;
}

}  // namespace qn::covers
