/*
 * Builds authenticated GET requests from the stored address, user name and keyring password, and
 * turns replies into JSON or a RommError. fetchJson runs the whole path: makeRequest collects the
 * stored values, the request is sent, checkResponse lets only a 2xx reply through, and parseBody
 * reads the body last. No state is kept here, so each request reads the settings and the keyring
 * again.
 */
#include "romm/connection.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/credentials.h"
#include "foundation/encoding.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "romm/romm_state.h"

namespace qn::romm {
namespace {

constexpr const char* kMissing = "ROMM server, username, or password is missing.";

}  // namespace

std::string serverUrl() { return Settings::instance().getString("ROMM.ServerURL", ""); }

std::string username() { return Settings::instance().getString("ROMM.Username", ""); }

std::string normalizedServerUrl() {
    std::string url = trim(serverUrl());
    if (url.empty()) return url;
    if (url.find("://") == std::string::npos) url = "http://" + url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string password() {
    std::string unreachable;  // an unreachable keyring reads as no password
    return credentials::read("romm", "password", unreachable).value_or("");
}

bool hasCredentials() { return !normalizedServerUrl().empty() && !username().empty() && !password().empty(); }

bool addGamesNotOnPC() { return Settings::instance().getBool("ROMM.AddGamesNotOnPC", false); }

void setAddGamesNotOnPC(bool add) { Settings::instance().set("ROMM.AddGamesNotOnPC", add); }

void signOut() {
    std::string refused;  // the server's address and user are forgotten all the same
    credentials::write("romm", "password", std::nullopt, refused);
    state::forget();
}

http::Request makeRequest(const std::string& path) {
    const std::string base = normalizedServerUrl();
    const std::string user = username();
    // Kept apart from the secret because an empty result has two causes: with a reason here the
    // keyring failed, without one no password is stored.
    std::string keyringError;
    const std::optional<std::string> secret = credentials::read("romm", "password", keyringError);
    if (base.empty() || user.empty()) throw RommError(kMissing);
    // Without a keyring there is no password to send, and saying it is "missing" would send the
    // user to type one that cannot be kept either.
    if (!secret && !keyringError.empty()) throw RommError(keyringError);
    if (!secret) throw RommError(kMissing);

    http::Request request;
    request.method = "GET";
    request.url = base + path;
    request.timeoutSeconds = 30;
    request.followRedirects = true;
    request.headers = {{"Authorization", "Basic " + base64Encode(user + ":" + *secret)},
                       {"Accept", "application/json"}};
    return request;
}

void checkResponse(const http::Response& response) {
    if (response.status == 401 || response.status == 403) throw RommError("ROMM rejected the username or password.");
    // A negative status means no HTTP reply arrived, so the transport's own text is shown instead
    // of a number.
    if (response.status < 0) throw RommError("ROMM: " + response.error);
    if (response.status >= 200 && response.status <= 299) return;
    throw RommError("ROMM HTTP " + std::to_string(response.status));
}

nlohmann::json parseBody(const std::string& body) {
    try {
        // No callback, exceptions on, comments not skipped. The catch below turns the parser's
        // exceptions into RommError, the type callers handle.
        return nlohmann::json::parse(body, nullptr, true, false);
    } catch (...) {
        throw RommError(kUnreadableAnswer);
    }
}

nlohmann::json fetchJson(const std::string& path) {
    const http::Request request = makeRequest(path);
    const http::Response response = http::request(request);
    checkResponse(response);
    return parseBody(response.body);
}

}  // namespace qn::romm
