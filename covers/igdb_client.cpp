#include "covers/igdb_client.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "covers/cover_http.h"
#include "covers/cover_time.h"
#include "covers/json_readers.h"
#include "covers/quotas.h"
#include "covers/service_base.h"
#include "foundation/encoding.h"
#include "foundation/guarded.h"
#include "foundation/http.h"
#include "foundation/metadata_settings.h"

namespace qn::covers {
namespace {

constexpr double kRequestSpacing = 0.26;
constexpr double kRateLimitPause = 30;

// The token and the pacing, shared by every search of the process. The lock is held through a
// token fetch so that concurrent searches wait for one fetch instead of each making their own.
struct Session {
    std::string token;  // "" means none
    std::string clientId;  // the id the token was issued for
    double expiry = 0;
    double nextRequest = 0;
};

Guarded<Session>& session() {
    static Guarded<Session> shared;
    return shared;
}

void fail(LookupFailure& failure, std::string& why, const std::string& text,
          LookupFailure kind = LookupFailure::Failed) {
    failure = kind;
    why = text;
}

// Waits for this attempt's turn: slots are handed out 0.26 s apart in the order asked for.
void waitForSlot() {
    double wait = 0;
    {
        const auto s = session().lock();
        const double now = currentTime();
        const double slot = std::max(s->nextRequest, now);
        s->nextRequest = slot + kRequestSpacing;
        wait = slot - now;
    }
    if (wait > 0) sleepFor(std::chrono::milliseconds(static_cast<long long>(wait * 1000)));
}

// The token to send, fetched when none is cached for the client id or it has expired.
std::optional<std::string> currentToken(LookupFailure& failure, std::string& why) {
    const auto s = session().lock();
    const std::string clientId = metadata::igdbClientId();
    if (!s->token.empty() && s->clientId == clientId && s->expiry > currentTime()) return s->token;

    // The secret goes to the sign-in service only, and only in this query, which the transport
    // never writes to the log.
    http::Request request;
    request.method = "POST";
    request.url = serviceBase("twitch", "https://id.twitch.tv") + "/oauth2/token?client_id=" + urlEncode(clientId) +
                  "&client_secret=" + urlEncode(metadata::igdbClientSecret()) + "&grant_type=client_credentials";
    const http::Response response = coverRequest(request);
    const IgdbTokenAnswer answer = readIgdbTokenAnswer(response.status, response.body);
    switch (answer.outcome) {
    case IgdbTokenAnswer::Outcome::Refused:
        fail(failure, why, "Twitch rejected the IGDB client ID or secret.", LookupFailure::Refused);
        return std::nullopt;
    case IgdbTokenAnswer::Outcome::Failed:
        fail(failure, why, "IGDB sign-in failed.", exchangeFailure(response));
        return std::nullopt;
    case IgdbTokenAnswer::Outcome::Token:
        break;
    }
    s->token = answer.token;
    s->clientId = clientId;
    s->expiry = currentTime() + std::max(answer.lifetimeSeconds - 300, 60.0);
    // An empty token is kept as none: the next search asks again.
    if (s->token.empty()) return std::nullopt;
    return s->token;
}

void forgetToken(const std::string& refused) {
    const auto s = session().lock();
    // Another search may have fetched a fresh one meanwhile; that one stays.
    if (s->token == refused) s->token.clear();
}

}  // namespace

std::optional<std::vector<IgdbGame>> searchIgdb(const std::string& title, const std::string& platformIds,
                                                LookupFailure& failure, std::string& why) {
    if (!isAvailable(Provider::IGDB)) {
        fail(failure, why, "IGDB is rate limited right now.", LookupFailure::NotAsked);
        return std::nullopt;
    }
    const std::string body = igdbQueryBody(title, platformIds);
    bool refusedBefore = false;
    bool limitedBefore = false;
    for (;;) {
        waitForSlot();
        const std::optional<std::string> token = currentToken(failure, why);
        if (!token) return std::nullopt;

        http::Request request;
        request.method = "POST";
        request.url = serviceBase("igdb", "https://api.igdb.com") + "/v4/games";
        request.headers = {{"Client-ID", metadata::igdbClientId()},
                           {"Authorization", "Bearer " + *token},
                           {"Accept", "application/json"}};
        request.body = body;
        const http::Response response = coverRequest(request);

        if (response.status >= 200 && response.status <= 299) {
            const std::optional<nlohmann::json> answer = parseJson(response.body);
            if (!answer) return std::nullopt;
            return readIgdbGames(*answer);
        }
        if (response.status == 401 || response.status == 403) {
            if (!refusedBefore) {
                refusedBefore = true;
                forgetToken(*token);
                continue;
            }
            fail(failure, why, "IGDB rejected the client ID or secret.", LookupFailure::Refused);
            return std::nullopt;
        }
        if (response.status == 429) {
            if (!limitedBefore) {
                limitedBefore = true;
                sleepFor(std::chrono::milliseconds(1000));
                continue;
            }
            block(Provider::IGDB, currentTime() + kRateLimitPause, "rate limit (4 requests per second)");
            fail(failure, why, "IGDB rate limit.");
            return std::nullopt;
        }
        fail(failure, why, "IGDB HTTP " + std::to_string(response.status), exchangeFailure(response));
        return std::nullopt;
    }
}

void forgetIgdbSessionForTesting() {
    *session().lock() = Session{};
}

}  // namespace qn::covers
