// One call of Steam's authentication service against a loopback fake, and the readers of result
// codes, tokens and key texts.
#include "storefronts/steam_auth.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/endpoints.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

TEST(SteamErrorText, Codes) {
    struct Case {
        int code;
        const char* text;
    };
    // 9 and 27 share one message. 2 and -7 have no case of their own, so they check that the
    // default branch prints the number, sign included.
    const Case cases[] = {
        {5, "Incorrect account name or password."},
        {9, "This sign-in request expired. Start again."},
        {27, "This sign-in request expired. Start again."},
        {65, "That email code didn't work. Check it and try again."},
        {84, "Too many sign-in attempts. Wait a few minutes and try again."},
        {88, "That Steam Guard code didn't work. Check it and try again."},
        {2, "Steam sign-in failed (error 2)."},
        {-7, "Steam sign-in failed (error -7)."},
    };
    for (const Case& c : cases) EXPECT_EQ(steamErrorText(c.code), c.text) << c.code;
}

TEST(HexToBytes, OddLengthsAndNonHex) {
    struct Case {
        std::string hex;
        std::optional<std::string> bytes;
    };
    // The byte strings are built with explicit lengths because a zero byte, as in "00ff", would
    // otherwise end the literal early. "12 4" has an even length, so no "0" is put in front and
    // the space itself is what makes the second pair fail.
    const Case cases[] = {
        {"abc", std::string("\x0a\xbc", 2)},
        {"00ff", std::string("\x00\xff", 2)},
        {"010001", std::string("\x01\x00\x01", 3)},
        {"AbCd", std::string("\xab\xcd", 2)},
        {"", std::string()},
        {"0g", std::nullopt},
        {"12 4", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(hexToBytes(c.hex), c.bytes) << c.hex;
}

TEST(SteamTokens, PayloadAndAccount) {
    struct Case {
        const char* name;
        std::string token;
        bool hasPayload;
        std::string steamId;
    };
    // hasPayload and steamId are separate because a token can hold valid JSON and still name no
    // usable account, as with letters in the id. In the padded row the first part is just "x": it
    // is never decoded, so it need not be valid.
    const Case cases[] = {
        {"digits", test::unsignedJwt(R"({"sub":"76561197960287930","exp":1})"), true, "76561197960287930"},
        {"a number", test::unsignedJwt(R"({"sub":76561197960287930})"), true, "76561197960287930"},
        {"letters in the id", test::unsignedJwt(R"({"sub":"7656x"})"), true, ""},
        {"no sub", test::unsignedJwt(R"({"exp":5})"), true, ""},
        {"payload not JSON", "aGVhZA.bm90IGpzb24.sig", false, ""},
        {"one part", "eyJzdWIiOiIxIn0", false, ""},
        {"empty", "", false, ""},
        // Padding is optional and an empty signature part is fine.
        {"padded", "x.eyJzdWIiOiIxMiJ9==", true, "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jwtPayload(c.token).has_value(), c.hasPayload) << c.name;
        EXPECT_EQ(steamIdFromToken(c.token), c.steamId) << c.name;
    }
}

// What steamAuthCall made of the fake's answer: "response:" and the JSON, "eresult:" and the
// code, or the StoreError's message.
std::string callOutcome(const std::string& method, bool useGet = false) {
    // Both exception types need their own handler, since neither derives from std::exception and
    // neither handler would catch the other.
    try {
        // The fields hold a space, an ampersand and a non-ASCII letter so that a missed escape
        // shows: "a b" must become a%20b, "1&2" must become 1%262, and é must become its two UTF-8
        // bytes, %C3%A9.
        return "response:" + steamAuthCall(method, {{"a b", "1&2"}, {"c", "é"}}, useGet).dump();
    } catch (const SteamAuthError& error) {
        return "eresult:" + std::to_string(error.eresult());
    } catch (const StoreError& error) {
        return error.message();
    }
}

TEST(SteamAuthCall, ResultHeaderStatusAndBody) {
    test::FakeStoreServer steam;
    const auto endpoint = steam.serve("steam_api");
    // The inner handler copies status, eresult and body, because it runs when a request arrives,
    // after this helper has returned and its reference parameters may be gone.
    const auto answer = [&steam](const std::string& method, int status, const std::string& eresult,
                                 const std::string& body) {
        steam.route("POST", "/IAuthenticationService/" + method + "/v1/",
                    [=](const httplib::Request&, httplib::Response& response) {
                        response.status = status;
                        if (!eresult.empty()) response.set_header("X-eresult", eresult);
                        response.set_content(body, "application/json");
                    });
    };
    answer("Refused", 200, "5", R"({"response":{"client_id":"1"}})");  // an error in a 200 answer
    // Result 1 means no Steam error, so the status check is reached and reports the 500.
    answer("ServerError", 500, "1", "{}");
    // The spaces around the code must not keep it from being read as 84.
    answer("Spaced", 200, " 84 ", "{}");
    // "five" cannot be parsed, so the header is passed over and the body of the 200 answer is
    // still returned.
    answer("Unparsable", 200, "five", R"({"response":{"x":1}})");
    answer("Plain", 200, "", R"({"response":{"client_id":"1"}})");
    // A JSON object without "response" and a body that is not JSON both end as an empty object,
    // not as an error.
    answer("NoResponse", 200, "1", R"({"other":1})");
    answer("NotJson", 200, "1", "<html>");
    struct Case {
        const char* method;
        std::string outcome;
    };
    const Case cases[] = {
        {"Refused", "eresult:5"},
        {"ServerError", "Steam HTTP 500"},
        {"Spaced", "eresult:84"},
        {"Unparsable", R"(response:{"x":1})"},
        {"Plain", R"(response:{"client_id":"1"})"},
        {"NoResponse", "response:{}"},
        {"NotJson", "response:{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(callOutcome(c.method), c.outcome) << c.method;

    // POST sends the fields as a form body; GET as the query, with no body.
    const std::vector<test::SeenRequest> seen = steam.seen();
    // Stops the test here when nothing arrived, since seen[0] would then be out of range.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].method, "POST");
    // This is the body of the "Refused" call, the first one made; every row sends the same fields.
    EXPECT_EQ(seen[0].body, "a%20b=1%262&c=%C3%A9");
    EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    steam.reply("GET", "/IAuthenticationService/GetPasswordRSAPublicKey/v1/", 200, R"({"response":{"k":1}})");
    EXPECT_EQ(callOutcome("GetPasswordRSAPublicKey", /*useGet=*/true), R"(response:{"k":1})");
    const test::SeenRequest get = steam.seen().back();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.body, "");
    // The fake hands out decoded parameters, so getting "1&2" back whole shows that the ampersand
    // was escaped and did not start a new parameter.
    EXPECT_EQ(get.params.find("a b")->second, "1&2");
}

TEST(SteamAuthCall, NoReply) {
    // No HTTP status ever comes back from this server, so the call has to fail on the transport
    // error.
    test::HangUpServer silent;
    const test::ScopedEnvironment endpoint(endpointVariable("steam_api"), silent.url(""));
    const std::string outcome = callOutcome("PollAuthSessionStatus");
    // Searching from position 0 makes this a prefix test. "Steam HTTP 500" would not match it, and
    // the rest of the text is left open because it comes from the transport.
    EXPECT_EQ(outcome.rfind("Steam: ", 0), 0u) << outcome;
}

}  // namespace
}  // namespace qn::storefronts
