/*
 * Builds Steam-shaped JSON answers and hooks them to loopback routes for the key, begin,
 * guard-code and poll steps of a sign-in. The constructor registers each route once, and the
 * handlers read the answer fields anew at every request, so a test steers the sign-in by changing
 * fields rather than routes. Requests are matched afterwards by service method name.
 */
#include "storefronts/test_support/fake_steam.h"

#include "foundation/encoding.h"

namespace qn::test {

using json = nlohmann::json;

json steamSessionAnswer(const json& confirmations, const std::string& steamId) {
    json session = {{"client_id", "111"}, {"request_id", "req-1"}, {"allowed_confirmations", confirmations}};
    if (!steamId.empty()) session["steamid"] = steamId;
    session["challenge_url"] = "https://s.team/q/1/first";
    return session;
}

std::string steamRefreshTokenFor(const std::string& sub) {
    return unsignedJwt(json{{"sub", sub}, {"exp", 4102444800}}.dump());
}

FakeSteam::FakeSteam()
    : keyAnswer{{"publickey_mod", key.modulusHex()}, {"publickey_exp", key.exponentHex()}, {"timestamp", "12345"}} {
    route("GET", "GetPasswordRSAPublicKey", [this](const httplib::Request&) {
        return Answer{200, "", json{{"response", keyAnswer}}.dump()};
    });
    // Shared by both begin routes. A request without an encrypted_password leaves
    // decryptedPassword as it was.
    const auto begin = [this](const httplib::Request& request) {
        if (request.has_param("encrypted_password")) {
            const std::optional<std::string> plain =
                key.decrypt(base64Decode(request.get_param_value("encrypted_password")));
            decryptedPassword = plain.value_or("(did not decrypt)");
        }
        return Answer{200, beginEresult, json{{"response", beginAnswer}}.dump()};
    };
    route("POST", "BeginAuthSessionViaCredentials", begin);
    route("POST", "BeginAuthSessionViaQR", begin);
    route("POST", "UpdateAuthSessionWithSteamGuardCode",
          [this](const httplib::Request&) { return Answer{200, submitEresult, R"({"response":{}})"}; });
    route("POST", "PollAuthSessionStatus", [this](const httplib::Request&) {
        // Runs before the queue is read, so the hook can still change what this very poll answers.
        // route() already holds the mutex here, so the hook must not lock it again.
        if (duringPoll) duringPoll();
        if (polls.empty()) return Answer{200, "", R"({"response":{}})"};
        Answer answer = polls.front();
        // With {waiting, tokens} queued, the first poll takes waiting off, and the second and
        // later ones get tokens, as a single entry is kept.
        if (polls.size() > 1) polls.erase(polls.begin());
        return answer;
    });
    server.route("GET", "/ISteamUser/GetPlayerSummaries/v2/", [this](const httplib::Request&, httplib::Response& r) {
        // This path bypasses the private route(), so the handler has to take the lock itself.
        std::lock_guard<std::mutex> lock(mutex);
        r.status = summariesStatus;
        r.set_content(json{{"response", {{"players", json::array({{{"personaname", persona}}})}}}}.dump(),
                      "application/json");
    });
}

FakeSteam::Answer FakeSteam::tokens(const std::string& refresh, const std::string& access, const std::string& account) {
    return {200, "",
            json{{"response", {{"refresh_token", refresh}, {"access_token", access}, {"account_name", account}}}}.dump()};
}

FakeSteam::Answer FakeSteam::waiting(const json& response) {
    return {200, "", json{{"response", response}}.dump()};
}

std::vector<SeenRequest> FakeSteam::seen(const std::string& method) {
    std::vector<SeenRequest> matching;
    for (const SeenRequest& request : server.seen()) {
        // The slashes make it a whole path segment: part of a method name finds nothing.
        if (request.path.find("/" + method + "/") != std::string::npos) matching.push_back(request);
    }
    return matching;
}

void FakeSteam::route(const std::string& method, const std::string& name,
                      std::function<Answer(const httplib::Request&)> make) {
    server.route(method, "/IAuthenticationService/" + name + "/v1/",
                 [this, make](const httplib::Request& request, httplib::Response& response) {
                     // Held while the answer is made, because the handlers read fields the test
                     // may be changing. The answer is a copy, so the response can be filled in
                     // after unlocking.
                     std::unique_lock<std::mutex> lock(mutex);
                     const Answer answer = make(request);
                     lock.unlock();
                     response.status = answer.status;
                     if (!answer.eresult.empty()) response.set_header("X-eresult", answer.eresult);
                     response.set_content(answer.body, "application/json");
                 });
}

}  // namespace qn::test
