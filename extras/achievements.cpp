#include "extras/achievements.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "foundation/credentials.h"
#include "foundation/encoding.h"
#include "foundation/http.h"
#include "foundation/jobs.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/mutex.h"

namespace qn::achievements {
namespace {

constexpr const char* kUsernameKey = "RetroAchievements.Username";
constexpr const char* kService = "retroachievements";
constexpr const char* kKeyName = "apiKey";
constexpr const char* kUnreachable = "Could not reach RetroAchievements.";

struct Account {
    Mutex mutex;  // taken before the settings lock
    std::atomic<bool> busy{false};
    std::atomic<int32_t> generation{0};
    std::string status QN_GUARDED_BY(mutex);
    std::optional<Summary> summary QN_GUARDED_BY(mutex);
    // What the keyring holds, as far as this component knows.
    std::optional<bool> keySaved QN_GUARDED_BY(mutex);
};

Account& account() {
    static Account state;
    return state;
}

}  // namespace

std::string storedUsername() { return Settings::instance().getString(kUsernameKey, ""); }

std::string storedApiKey() {
    std::string unreachable;  // an unreachable keyring reads as no key
    return credentials::read(kService, kKeyName, unreachable).value_or("");
}

bool hasStoredApiKey() {
    Account& a = account();
    {
        MutexLock lock(a.mutex);
        if (a.keySaved) return *a.keySaved;
    }
    // Asked outside the mutex: a sign-in publishing meanwhile sets the answer, which then wins.
    const bool saved = !storedApiKey().empty();
    MutexLock lock(a.mutex);
    if (!a.keySaved) a.keySaved = saved;
    return *a.keySaved;
}

bool isBusy() { return account().busy.load(); }

std::string statusText() {
    Account& a = account();
    MutexLock lock(a.mutex);
    return a.status;
}

std::optional<Summary> snapshot() {
    Account& a = account();
    MutexLock lock(a.mutex);
    return a.summary;
}

void connect(const std::string& user, const std::string& apiKey) {
    Account& a = account();
    if (a.busy.exchange(true)) return;
    const std::string u = trim(user);
    std::string k = trim(apiKey);
    if (k.empty()) k = storedApiKey();
    if (u.empty() || k.empty()) {
        MutexLock lock(a.mutex);
        a.status = "Enter your RetroAchievements username and web API key.";
        a.busy = false;
        return;
    }
    const int32_t g = a.generation.load();
    runAsync([u, k, g] { fetchSummary(u, k, g); });
}

void signOut() {
    Account& a = account();
    // Under the mutex, so a sign-in that is about to publish either finishes first (and is undone
    // here) or sees the new generation and publishes nothing: the sign-out always wins.
    MutexLock lock(a.mutex);
    ++a.generation;
    Settings::instance().set(kUsernameKey, "");
    std::string refused;  // a key the keyring keeps still counts as saved
    if (credentials::write(kService, kKeyName, std::nullopt, refused)) a.keySaved = false;
    a.summary.reset();
    a.status.clear();
}

void fetchSummary(const std::string& user, const std::string& apiKey, int32_t generation) {
    http::Request request;
    request.url = apiOrigin() + "/API/API_GetUserSummary.php?y=" + urlEncode(apiKey) + "&u=" + urlEncode(user) +
                  "&g=0&a=15";
    request.headers = {{"User-Agent", "Quarn/1.0"}, {"Accept", "application/json"}};
    request.timeoutSeconds = 20;
    const http::Response response = http::request(request);

    std::string error;
    std::optional<Summary> result;
    if (!response.error.empty()) {
        error = kUnreachable;
    } else {
        result = parseUserSummary(response.body, response.status, error);
    }

    Account& a = account();
    MutexLock lock(a.mutex);
    if (a.generation.load() != generation) {
        a.busy = false;
        return;
    }
    if (result) {
        Settings::instance().set(kUsernameKey, user);
        std::string keyringError;
        // A key the keyring refused must not look saved: the summary shows, and the status says so.
        if (credentials::write(kService, kKeyName, apiKey, keyringError)) {
            a.keySaved = true;
            a.status.clear();
        } else {
            a.status = "Connected, but the key could not be saved: " + keyringError;
        }
        a.summary = std::move(*result);
    } else {
        a.status = error.empty() ? kUnreachable : error;
    }
    a.busy = false;
}

}  // namespace qn::achievements
