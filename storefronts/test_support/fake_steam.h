#pragma once
// Test support: Steam's authentication service as the Steam sign-in sees it, on a loopback port
// that steam_api points at while the fake lives. It holds an RSA key made for the run, so the
// password the client encrypted can be read back. Each answer is set by the test; the answers are
// read under `mutex`, which a test holds when it changes them while a sign-in runs on another thread.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::test {

inline const std::string kFakeSteamId = "76561197960287930";

// A begin answer with these confirmation types (an array of {"confirmation_type": n}) and the
// first challenge URL "https://s.team/q/1/first"; no "steamid" when the id is empty.
nlohmann::json steamSessionAnswer(const nlohmann::json& confirmations, const std::string& steamId = kFakeSteamId);
// A refresh token that names the account (its "sub").
std::string steamRefreshTokenFor(const std::string& sub);

class FakeSteam {
public:
    struct Answer {
        int status;
        std::string eresult;  // the X-eresult header; none when empty
        std::string body;
    };

    FakeSteam();

    // A poll answer that finishes the sign-in, and one that keeps it waiting.
    static Answer tokens(const std::string& refresh, const std::string& access, const std::string& account);
    static Answer waiting(const nlohmann::json& response = nlohmann::json::object());

    // The requests for the service method of that name, in order.
    std::vector<SeenRequest> seen(const std::string& method);

    std::mutex mutex;
    RsaTestKey key;
    nlohmann::json keyAnswer;
    nlohmann::json beginAnswer = steamSessionAnswer(nlohmann::json::array());
    std::string beginEresult;
    std::string submitEresult;
    std::vector<Answer> polls;  // in turn; the last one repeats
    std::function<void()> duringPoll;
    std::string persona = "Gabe N";
    int summariesStatus = 200;
    std::string decryptedPassword;
    FakeStoreServer server;
    ScopedEnvironment endpoint = server.serve("steam_api");

private:
    void route(const std::string& method, const std::string& name,
               std::function<Answer(const httplib::Request&)> make);
};

}  // namespace qn::test
