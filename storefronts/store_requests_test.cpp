#include "storefronts/store_requests.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/endpoints.h"
#include "storefronts/test_support/fake_store_server.h"

namespace qn::storefronts {
namespace {

// The message of the StoreError the request raises, or "no error:" and the answer.
std::string outcome(const std::string& label, const std::string& url) {
    http::Request request;
    request.url = url;
    request.timeoutSeconds = 10;
    try {
        return "no error: " + requestJson(label, request).dump();
    } catch (const StoreError& error) {
        return error.message();
    }
}

TEST(RequestJson, StatusesAndBodies) {
    test::FakeStoreServer server;
    server.reply("GET", "/object", 200, R"({"response":{"games":[]}})");
    server.reply("GET", "/empty", 204, "");
    server.reply("GET", "/array", 200, "[1,2]");
    server.reply("GET", "/not-json", 200, "<html>busy</html>", "text/html");
    server.reply("GET", "/missing", 404, R"({"error":"no such app"})");
    server.reply("GET", "/edge-ok", 299, R"({"ok":true})");
    server.reply("GET", "/redirect-stays", 300, R"({"ok":true})");
    server.reply("GET", "/server-error", 503, R"({"ok":true})");
    server.cutShort("GET", "/cut", R"({"ok":true})");
    struct Case {
        const char* label;
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"Steam", "/object", R"(no error: {"response":{"games":[]}})"},
        {"GOG", "/empty", "GOG response could not be read."},
        {"Epic", "/array", "Epic response could not be read."},
        {"Epic", "/not-json", "Epic response could not be read."},
        {"Steam", "/missing", "Steam HTTP 404"},  // the store's own error text is not shown
        {"GOG", "/edge-ok", R"(no error: {"ok":true})"},
        {"GOG", "/redirect-stays", "GOG HTTP 300"},
        {"Steam", "/server-error", "Steam HTTP 503"},
    };
    // Clients build their addresses from their endpoint, which the fake serves.
    const auto endpoint = server.serve("steam_api");
    const std::string base = qn::endpoint("steam_api", "https://api.steampowered.com");
    ASSERT_EQ(base, server.baseUrl());
    for (const Case& c : cases) EXPECT_EQ(outcome(c.label, base + c.path), c.expected) << c.path;
    // A body cut short would parse as a smaller answer: it is a broken link, not an answer.
    const std::string cut = outcome("Steam", server.url("/cut"));
    EXPECT_EQ(cut.rfind("Steam: ", 0), 0u) << cut;
    EXPECT_GT(cut.size(), std::string("Steam: ").size());
}

TEST(RequestJson, NoReplyIsATransportFailure) {
    test::HangUpServer silent;
    const std::string dropped = outcome("Epic", silent.url("/library"));
    EXPECT_EQ(dropped.rfind("Epic: ", 0), 0u) << dropped;
    EXPECT_GT(dropped.size(), std::string("Epic: ").size()) << "the transport's reason follows the label";

    // An informational status is never a final answer; whatever the transport makes of it, the
    // caller gets a StoreError and no object.
    test::HangUpServer odd("HTTP/1.1 199 Odd\r\nContent-Length: 2\r\n\r\n{}");
    const std::string informational = outcome("GOG", odd.url("/odd"));
    EXPECT_EQ(informational.rfind("GOG", 0), 0u) << informational;
    EXPECT_EQ(informational.find("no error"), std::string::npos) << informational;
}


}  // namespace
}  // namespace qn::storefronts
