// The Steam sign-in against a loopback fake of Steam's authentication service, holding an RSA key
// made for the run; tokens land in the session's real keyring.
#include "storefronts/steam_sign_in.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "storefronts/accounts.h"
#include "storefronts/test_support/fake_steam.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

using test::FakeSteam;
using test::kFakeSteamId;

// The text given as sub is where the sign-in later finds the account id, so a test can make a
// token with a bad id.
std::string refreshTokenFor(const std::string& sub) {
    return test::steamRefreshTokenFor(sub);
}

// With the default id the session looks like a password sign-in; an empty id makes it one that has
// no account yet, as after a QR start.
json sessionAnswer(const json& confirmations, const std::string& steamId = kFakeSteamId) {
    return test::steamSessionAnswer(confirmations, steamId);
}

// Gives each test a fake Steam and a sleeper that only notes the requested pauses, so tests that
// send a code do not really wait and can check how often the code would have.
class SteamSignIn : public test::StoreAccountsTest {
protected:
    FakeSteam steam;
    std::vector<int> sleeps;
    Sleeper sleeper = [this](int milliseconds) { sleeps.push_back(milliseconds); };
};

TEST(SteamAuthSessions, ConfirmationsDecideTheStep) {
    const std::string mobileText = "Enter the code from the Steam Mobile app, or approve the sign-in there.";
    struct Case {
        const char* name;
        json confirmations;
        SteamSignInState state;
        std::string text, detail;
    };
    // Each list goes through the parser and then nextSteamStep. Approval together with a guard
    // code brings the hint, a guard code alone does not. The last two cases show that a type sent
    // as text, or an object where the list should be, is ignored and not an error, which leaves
    // Waiting.
    const Case cases[] = {
        {"app approval or guard code",
         json::array({{{"confirmation_type", 4}}, {{"confirmation_type", 3}, {"associated_message", "m"}}}),
         SteamSignInState::NeedsGuardCode, mobileText, "m"},
        {"guard code only", json::array({{{"confirmation_type", 3}}}), SteamSignInState::NeedsGuardCode, "", ""},
        {"e-mail code", json::array({{{"confirmation_type", 2}, {"associated_message", "example.com"}}}),
         SteamSignInState::NeedsEmailCode, "", "example.com"},
        {"guard code wins over e-mail", json::array({{{"confirmation_type", 2}}, {{"confirmation_type", 3}}}),
         SteamSignInState::NeedsGuardCode, "", ""},
        {"nothing to enter", json::array(), SteamSignInState::Waiting, "", ""},
        {"type as text is not taken", json::array({{{"confirmation_type", "3"}}}), SteamSignInState::Waiting, "", ""},
        {"list of another type", json::object({{"confirmation_type", 3}}), SteamSignInState::Waiting, "", ""},
    };
    for (const Case& c : cases) {
        const SteamSignInStep step = nextSteamStep(parseSteamAuthSession(sessionAnswer(c.confirmations)));
        EXPECT_EQ(step.state, c.state) << c.name;
        EXPECT_EQ(step.text, c.text) << c.name;
        EXPECT_EQ(step.detail, c.detail) << c.name;
    }
    // Covers answers that send ids as JSON numbers, and a Steam id with a letter in it, which is
    // dropped without failing the parse.
    const SteamAuthSession numbers =
        parseSteamAuthSession({{"client_id", 111}, {"request_id", 222}, {"steamid", "12x"}});
    EXPECT_EQ(numbers.clientId, "111") << "ids sent as numbers read as their digits";
    EXPECT_EQ(numbers.steamId, "") << "an id that is not all digits counts as missing";
    // Either id missing is enough to throw, and so is an answer that is not an object at all.
    for (const json& unreadable : {json{{"client_id", "1"}}, json{{"request_id", "1"}}, json::array()}) {
        EXPECT_THROW(parseSteamAuthSession(unreadable), StoreError) << unreadable.dump();
    }
}

TEST_F(SteamSignIn, PasswordIsEncryptedWithTheServicesKey) {
    // Guards the test itself: the hexadecimal reader has to cope with an odd number of digits, and
    // a key of even length would no longer show that.
    ASSERT_EQ(steam.key.modulusHex().size() % 2, 1u) << "the key's hexadecimal text has an odd length";
    steam.beginAnswer = sessionAnswer(json::array({{{"confirmation_type", 3}}}));
    // The password has a two-byte UTF-8 letter, a space and a plus sign, characters that a wrong
    // encoding on the way would change. The space in the account name shows up as %20 in the body
    // below.
    const SteamSignInStep step = signInToSteam("gabe newell", "p\xc3\xa4ss word+1");
    EXPECT_EQ(step.state, SteamSignInState::NeedsGuardCode) << step.text;
    EXPECT_EQ(steam.decryptedPassword, "p\xc3\xa4ss word+1");

    const std::vector<test::SeenRequest> keys = steam.seen("GetPasswordRSAPublicKey");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].params.find("account_name")->second, "gabe newell");
    const std::vector<test::SeenRequest> begins = steam.seen("BeginAuthSessionViaCredentials");
    ASSERT_EQ(begins.size(), 1u);
    const std::string& body = begins[0].body;
    const std::string device = formEncode(steamDeviceDetails());
    // rfind with position 0 tests only the start of the body. The encrypted password itself is not
    // compared, because PKCS #1 v1.5 encryption pads with random bytes; the fake's decrypted text
    // is checked instead.
    EXPECT_EQ(body.rfind(device + "&account_name=gabe%20newell&encrypted_password=", 0), 0u) << body;
    EXPECT_TRUE(body.ends_with("&encryption_timestamp=12345&remember_login=true&persistence=1&website_id=Mobile"))
        << body;
    EXPECT_EQ(steamDeviceDetails().front(), (std::pair<std::string, std::string>("device_friendly_name",
                                                                                  "Quarn on " + computerName())));
    EXPECT_TRUE(steam.seen("PollAuthSessionStatus").empty()) << "a code is awaited, no poll yet";
}

TEST_F(SteamSignIn, NoConfirmationSignsInAtOnceAndStoresTheAccount) {
    const std::string refresh = refreshTokenFor(kFakeSteamId);
    // Differs from the refresh token, so storing one in place of the other would be noticed.
    const std::string access = test::unsignedJwt(R"({"sub":"76561197960287930","exp":4102444800,"n":1})");
    // Type 1 means no confirmation, so signInToSteam polls by itself and the queued tokens are
    // used without a further call.
    steam.beginAnswer = sessionAnswer(json::array({{{"confirmation_type", 1}}}));
    steam.polls = {FakeSteam::tokens(refresh, access, "gaben")};
    const SteamSignInStep step = signInToSteam("gaben", "secret-password");
    EXPECT_EQ(step.state, SteamSignInState::SignedIn) << step.text;
    EXPECT_EQ(step.text, "");
    EXPECT_EQ(refreshToken(Storefront::Steam), refresh);
    EXPECT_EQ(readSecret("steam.accessToken"), access);
    EXPECT_EQ(steamId(), kFakeSteamId);
    // The persona from the summaries answer wins over the account name "gaben" that came with the
    // tokens.
    EXPECT_EQ(accountName(Storefront::Steam), "Gabe N");
    const std::vector<test::SeenRequest> summaries = steam.seen("GetPlayerSummaries");
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].params.find("access_token")->second, access);
    EXPECT_EQ(summaries[0].params.find("steamids")->second, kFakeSteamId);
    // Signing in emptied the slot, so another poll fails before it sends a request.
    EXPECT_EQ(pollSteamSignIn().text, "No Steam sign-in is in progress.") << "the finished sign-in is gone";

    std::string file;
    // The file must be readable, or the search below would pass on empty text.
    ASSERT_TRUE(readFile(Settings::instance().filePath(), file));
    // Neither token nor the password may appear in the settings file; the tokens belong in the
    // keyring.
    for (const std::string& secret : {refresh, access, std::string("secret-password")}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SteamSignIn, DisplayNameFallsBackToTheAccountThenTheId) {
    struct Case {
        const char* name;
        std::string persona, account;
        int summariesStatus;
        std::string expected;
    };
    // Steps down the fallbacks one at a time: persona, account name, id. A refused summary counts
    // as no persona, so it costs only the nicer name and the sign-in still succeeds.
    const Case cases[] = {
        {"persona", "Gabe N", "gaben", 200, "Gabe N"},
        {"no persona", "", "gaben", 200, "gaben"},
        {"summary refused", "Gabe N", "gaben", 500, "gaben"},
        {"no names at all", "", "", 200, kFakeSteamId},
    };
    for (const Case& c : cases) {
        // Clears the previous case's account, so a name left over from it cannot pass for this
        // one.
        clearAccounts();
        steam.persona = c.persona;
        steam.summariesStatus = c.summariesStatus;
        steam.polls = {FakeSteam::tokens(refreshTokenFor(kFakeSteamId), "access", c.account)};
        std::string error;
        // A QR start is enough here, since the name is chosen only after the tokens arrive and the
        // same way for both kinds of sign-in.
        ASSERT_NE(beginSteamQrSignIn(error), "") << error;
        EXPECT_EQ(pollSteamSignIn().state, SteamSignInState::SignedIn) << c.name;
        EXPECT_EQ(accountName(Storefront::Steam), c.expected) << c.name;
    }
}

TEST_F(SteamSignIn, PasswordSignInFailures) {
    struct Case {
        const char* name;
        json keyAnswer;
        std::string beginEresult;
        json beginAnswer;
        std::string text;
    };
    // Copied first because the loop overwrites the fake's key answer, and the last two cases need
    // the working one.
    const json goodKey = steam.keyAnswer;
    // The modulus is the real one, so the missing timestamp is the only reason to fail.
    const json noTimestamp = {{"publickey_mod", steam.key.modulusHex()}, {"publickey_exp", "010001"}};
    const json notHex = {{"publickey_mod", "XYZ"}, {"publickey_exp", "010001"}, {"timestamp", "1"}};
    // Valid hexadecimal but a modulus of zero: it gets past the reading of the key and fails only
    // when the password is encrypted, hence the different message.
    const json zeroKey = {{"publickey_mod", "00"}, {"publickey_exp", "010001"}, {"timestamp", "1"}};
    // The cases follow the order of the steps: reading the key, decoding it, encrypting, Steam's
    // refusal, and last a begin answer without a request id.
    const Case cases[] = {
        {"key answer without timestamp", noTimestamp, "", sessionAnswer(json::array()),
         "Steam response could not be read."},
        {"key that is not hexadecimal", notHex, "", sessionAnswer(json::array()), "Steam response could not be read."},
        {"key that cannot encrypt", zeroKey, "", sessionAnswer(json::array()), "Could not prepare the Steam password."},
        {"wrong password", goodKey, "5", sessionAnswer(json::array()), "Incorrect account name or password."},
        {"begin answer without request id", goodKey, "", json{{"client_id", "1"}}, "Steam response could not be read."},
    };
    for (const Case& c : cases) {
        steam.keyAnswer = c.keyAnswer;
        steam.beginEresult = c.beginEresult;
        steam.beginAnswer = c.beginAnswer;
        const SteamSignInStep step = signInToSteam("gaben", "pw");
        EXPECT_EQ(step.state, SteamSignInState::Failed) << c.name;
        EXPECT_EQ(step.text, c.text) << c.name;
    }
    // None of the failures got as far as storing an account.
    EXPECT_EQ(steamId(), "");
}

TEST_F(SteamSignIn, GuardCodeNeedsAPasswordSignIn) {
    // No sign-in is pending here; the second call below has one, but without a Steam id. Both are
    // refused with the same text.
    EXPECT_EQ(submitSteamGuardCode("ABCDE", sleeper).text, "Steam did not return an account for this sign-in.");
    std::string error;
    steam.beginAnswer = sessionAnswer(json::array(), /*steamId=*/"");
    ASSERT_NE(beginSteamQrSignIn(error), "");
    EXPECT_EQ(submitSteamGuardCode("ABCDE", sleeper).text, "Steam did not return an account for this sign-in.")
        << "a QR sign-in has no account to send a code for";
    // The refusal comes before the request, so Steam has not seen a code from either call.
    EXPECT_TRUE(steam.seen("UpdateAuthSessionWithSteamGuardCode").empty());
}

TEST_F(SteamSignIn, GuardCodeIsSentThenPolledUntilDone) {
    // The e-mail code is listed first, yet the guard code is asked for and the code is later sent
    // with type 3.
    steam.beginAnswer = sessionAnswer(json::array({{{"confirmation_type", 2}}, {{"confirmation_type", 3}}}));
    ASSERT_EQ(signInToSteam("gaben", "pw").state, SteamSignInState::NeedsGuardCode);
    steam.polls = {FakeSteam::waiting(), FakeSteam::waiting(),
                   FakeSteam::tokens(refreshTokenFor(kFakeSteamId), "a", "g")};
    // The blanks and the line break are trimmed and the letters raised, so "  ab12c \n" arrives as
    // AB12C.
    const SteamSignInStep step = submitSteamGuardCode("  ab12c \n", sleeper);
    EXPECT_EQ(step.state, SteamSignInState::SignedIn) << step.text;
    // Two waiting answers give two pauses; the third poll signs in and ends the loop without
    // another.
    EXPECT_EQ(sleeps, (std::vector<int>{1000, 1000}));
    const std::vector<test::SeenRequest> codes = steam.seen("UpdateAuthSessionWithSteamGuardCode");
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].body, "client_id=111&steamid=" + kFakeSteamId + "&code=AB12C&code_type=3");
}

TEST_F(SteamSignIn, GuardCodeResults) {
    struct Case {
        const char* name;
        std::string eresult;
        SteamSignInState state;
        std::string text;
        size_t polls;
    };
    // The last number is how many polls follow the code. A wrong code returns at once, so it has
    // none.
    const Case cases[] = {
        // 29 counts as accepted: the polls follow, six of them a second apart while Steam waits.
        {"repeated request", "29", SteamSignInState::Waiting, "https://s.team/q/1/first", 6},
        {"wrong code", "88", SteamSignInState::Failed, "That Steam Guard code didn't work. Check it and try again.", 0},
    };
    for (const Case& c : cases) {
        sleeps.clear();
        steam.beginAnswer = sessionAnswer(json::array({{{"confirmation_type", 2}}}));
        // Each case starts its own sign-in, which replaces the one still pending from the case
        // before.
        ASSERT_EQ(signInToSteam("gaben", "pw").state, SteamSignInState::NeedsEmailCode);
        // The fake keeps its requests across cases, so only the growth from here on belongs to
        // this one.
        const size_t pollsBefore = steam.seen("PollAuthSessionStatus").size();
        steam.submitEresult = c.eresult;
        const SteamSignInStep step = submitSteamGuardCode("x1", sleeper);
        EXPECT_EQ(step.state, c.state) << c.name;
        EXPECT_EQ(step.text, c.text) << c.name;
        EXPECT_EQ(steam.seen("PollAuthSessionStatus").size() - pollsBefore, c.polls) << c.name;
        // Polls and pauses agree because each waiting poll is followed by a pause, the last one
        // included.
        EXPECT_EQ(sleeps.size(), c.polls) << c.name;
        // With only type 2 allowed, the code must go out as an e-mail code and not with the
        // fallback type 3.
        EXPECT_NE(steam.seen("UpdateAuthSessionWithSteamGuardCode").back().body.find("code_type=2"), std::string::npos)
            << "only an e-mail code is allowed: " << c.name;
    }
}

TEST_F(SteamSignIn, PollingFollowsSteamsNewIdsAndKeepsTheSignInAfterAnError) {
    EXPECT_EQ(pollSteamSignIn().text, "No Steam sign-in is in progress.");
    std::string error;
    steam.beginAnswer = sessionAnswer(json::array(), "");
    ASSERT_EQ(beginSteamQrSignIn(error), "https://s.team/q/1/first");
    EXPECT_EQ(error, "");

    // A body that is not JSON brings neither tokens nor new ids, so the sign-in stays pending with
    // the URL it had.
    steam.polls = {{200, "", "not json"}};
    SteamSignInStep step = pollSteamSignIn();
    EXPECT_EQ(step.state, SteamSignInState::Waiting);
    EXPECT_EQ(step.text, "https://s.team/q/1/first");

    // Both replacements arrive in one answer: the URL shows in this step, the client id only in
    // the body of a later poll.
    steam.polls = {FakeSteam::waiting({{"new_client_id", "222"}, {"new_challenge_url", "https://s.team/q/1/second"}})};
    step = pollSteamSignIn();
    EXPECT_EQ(step.text, "https://s.team/q/1/second");
    // A result code from Steam makes this one poll fail but does not touch the slot.
    steam.polls = {{200, "9", "{}"}};
    step = pollSteamSignIn();
    EXPECT_EQ(step.state, SteamSignInState::Failed);
    EXPECT_EQ(step.text, "This sign-in request expired. Start again.");
    steam.polls = {FakeSteam::waiting()};
    EXPECT_EQ(pollSteamSignIn().text, "https://s.team/q/1/second") << "a failed poll leaves the sign-in pending";
    // The client id is the replaced one and the request id is still the first, which is what ties
    // the polls to one sign-in.
    EXPECT_EQ(steam.seen("PollAuthSessionStatus").back().body, "client_id=222&request_id=req-1");

    resetSteamSession();
    EXPECT_EQ(pollSteamSignIn().text, "No Steam sign-in is in progress.");
}

TEST_F(SteamSignIn, TokensWithoutAnAccountOrACancelledSignIn) {
    std::string error;
    // Two ways for a token to lack an id: text without the dots of a JWT, and a proper token whose
    // sub is not all digits.
    for (const std::string& refresh : {std::string("no-dots"), refreshTokenFor("7656x")}) {
        ASSERT_NE(beginSteamQrSignIn(error), "");
        steam.polls = {FakeSteam::tokens(refresh, "access", "gaben")};
        const SteamSignInStep step = pollSteamSignIn();
        EXPECT_EQ(step.text, "Steam sign-in finished without an account ID.") << refresh;
        // The id is checked before the first write, so neither token is kept although Steam sent
        // both.
        EXPECT_EQ(refreshToken(Storefront::Steam), "") << "nothing is stored";
        EXPECT_EQ(readSecret("steam.accessToken"), "");
        EXPECT_EQ(steamId(), "");
    }

    // Cancelled while the poll was on its way: the late answer changes nothing.
    ASSERT_NE(beginSteamQrSignIn(error), "");
    steam.polls = {FakeSteam::waiting({{"new_client_id", "333"}})};
    // Runs while the fake handles the poll, so the slot is already empty when pollOnce comes to
    // compare request ids.
    steam.duringPoll = [] { resetSteamSession(); };
    const SteamSignInStep step = pollSteamSignIn();
    EXPECT_EQ(step.state, SteamSignInState::Failed);
    // A cancelled sign-in has no message, since there is no error to show the user.
    EXPECT_EQ(step.text, "");
    steam.duringPoll = nullptr;
    // The new client id in the late answer did not bring the cancelled sign-in back.
    EXPECT_EQ(pollSteamSignIn().text, "No Steam sign-in is in progress.");
}

TEST_F(SteamSignIn, QrStartFailures) {
    std::string error;
    // A result code is reported through the error text and the URL stays empty, so the caller can
    // tell the failure from an answer that merely lacks a URL.
    steam.beginEresult = "84";
    EXPECT_EQ(beginSteamQrSignIn(error), "");
    EXPECT_EQ(error, "Too many sign-in attempts. Wait a few minutes and try again.");
    steam.beginEresult = "";
    // The answer has a URL but no request id. The URL must not be handed out, because a code
    // scanned from it could not be followed by a poll.
    steam.beginAnswer = {{"client_id", "1"}, {"challenge_url", "https://s.team/q/1/x"}};
    EXPECT_EQ(beginSteamQrSignIn(error), "");
    EXPECT_EQ(error, "Steam response could not be read.");
}

}  // namespace
}  // namespace qn::storefronts
