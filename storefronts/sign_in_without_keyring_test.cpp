// Sign-ins on a machine whose keyring cannot be reached: they fail with the keyring's reason and
// never report an account that was not stored. Runs in a child process whose session bus leads
// nowhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "storefronts/accounts.h"
#include "storefronts/steam_sign_in.h"
#include "storefronts/store_tokens.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"
#include "testing/no_keyring_child.h"

namespace qn::storefronts {
namespace {

const char* const kSignInChildFlag = "QUARN_TEST_STORE_SIGN_IN_NO_KEYRING_CHILD";

TEST(SignInWithoutKeyring, ChildProcess) {
    if (!std::getenv(kSignInChildFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    test::FakeStoreServer web;
    const auto steamApi = web.serve("steam_api");
    const auto epicOAuth = web.serve("epic_oauth");
    const auto gogAuth = web.serve("gog_auth");

    // Whether the user saved a client secret cannot be asked: the keyring's reason, and nothing sent
    // (the built-in secret could be the wrong half of a saved client).
    for (Storefront store : {Storefront::Epic, Storefront::GOG}) {
        std::string result;
        EXPECT_FALSE(exchangeCode(store, "c0de1", result));
        EXPECT_NE(result.find("keyring"), std::string::npos) << result;
    }
    EXPECT_TRUE(web.seen().empty());

    // Steam needs no client; its tokens arrive but cannot be kept.
    web.reply("POST", "/IAuthenticationService/BeginAuthSessionViaQR/v1/", 200,
              R"({"response":{"client_id":"1","request_id":"2","challenge_url":"https://s.team/q/1/x"}})");
    const std::string refresh = test::unsignedJwt(R"({"sub":"76561197960287930"})");
    web.reply("POST", "/IAuthenticationService/PollAuthSessionStatus/v1/", 200,
              nlohmann::json{{"response", {{"refresh_token", refresh}, {"access_token", "a"}}}}.dump());
    std::string error;
    ASSERT_EQ(beginSteamQrSignIn(error), "https://s.team/q/1/x") << error;
    const SteamSignInStep step = pollSteamSignIn();
    EXPECT_EQ(step.state, SteamSignInState::Failed);
    EXPECT_NE(step.text.find("keyring"), std::string::npos) << step.text;
    EXPECT_EQ(steamId(), "") << "no account without its tokens";
    EXPECT_EQ(accountName(Storefront::Steam), "");
}

TEST(SignInWithoutKeyring, FailsWithTheKeyringsReason) {
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("SignInWithoutKeyring.ChildProcess", kSignInChildFlag)) << child.log();
}

}  // namespace
}  // namespace qn::storefronts
