// GOG's owned games: the token by GET and the product pages against a loopback fake of GOG's
// token and embed services; the tokens and client secret live in the session's real keyring.
#include "storefronts/gog_owned.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "storefronts/accounts.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// Used both to route the fake's answers and to pick the page requests out of its log.
const char* const kProductsPath = "/account/getFilteredProducts";

// The image has no scheme, the form the page reader expects before it adds "https:" and ".jpg".
json product(const json& id, const std::string& title) {
    return {{"id", id}, {"title", title}, {"image", "//images.gog.com/" + title}};
}

// Gives each test a signed-in account and a fake server that answers both the token and the
// product requests. Tests replace single answers and then compare what outcome returns.
class GogOwned : public test::StoreAccountsTest {
protected:
    void SetUp() override {
        test::StoreAccountsTest::SetUp();
        // The space and the ampersand in the secret would break a query that is not escaped;
        // TokenThenEveryPage checks that they arrive intact.
        configureClient(Storefront::GOG, "46899977096215655", "gog secret&1");
        std::string why;
        ASSERT_TRUE(setRefreshToken(Storefront::GOG, "gog-refresh-1", why)) << why;
        // The answer carries a new refresh token, so a test can tell whether the stored one was
        // replaced.
        gog.reply("GET", "/token", 200, R"({"access_token":"gog-access","refresh_token":"gog-refresh-2"})");
        answerPages(json(3));
    }

    // Every page answers with one product named after the page and the page count given.
    void answerPages(const json& totalPages) {
        // The count is captured by value because the handler runs after this call has returned.
        // Tests call answerPages again to change the count.
        gog.route("GET", kProductsPath, [totalPages](const httplib::Request& request, httplib::Response& response) {
            const std::string page = request.get_param_value("page");
            json answer = {{"products", json::array({product(std::stoll(page), "p" + page)})}};
            // A discarded value stands for "leave the member out", which is different from sending
            // null.
            if (!totalPages.is_discarded()) answer["totalPages"] = totalPages;
            response.set_content(answer.dump(), "application/json");
        });
    }

    // Gives the page numbers in the order they were requested, without the token requests. The log
    // covers the whole test, so a test with several runs has to compare sizes.
    std::vector<std::string> pagesAsked() {
        std::vector<std::string> pages;
        for (const test::SeenRequest& request : gog.seen()) {
            if (request.path == kProductsPath) pages.push_back(request.params.find("page")->second);
        }
        return pages;
    }

    // The ids gogOwned gave, or the error's message.
    std::string outcome() {
        try {
            std::string ids;
            // The titles carry the page number, so "p1,p2,p3" shows both which pages were read and
            // in what order.
            for (const StoreGame& game : gogOwned()) ids += (ids.empty() ? "" : ",") + game.title;
            return ids;
        } catch (const StoreError& error) {
            // Only StoreError becomes text; another exception type would fail the test instead of
            // passing as an outcome.
            return error.message();
        }
    }

    // Must stay above the two environments: members are built in order of declaration, and both
    // call serve on this server. They are also destroyed before it.
    test::FakeStoreServer gog;
    test::ScopedEnvironment auth = gog.serve("gog_auth");
    test::ScopedEnvironment embed = gog.serve("gog_embed");
};

TEST_F(GogOwned, TokenThenEveryPage) {
    EXPECT_EQ(outcome(), "p1,p2,p3");
    EXPECT_EQ(pagesAsked(), (std::vector<std::string>{"1", "2", "3"}));
    const std::vector<test::SeenRequest> seen = gog.seen();
    const test::SeenRequest& token = seen.front();
    EXPECT_EQ(token.method, "GET");
    EXPECT_EQ(token.path, "/token");
    // The whole parameter set is compared, so a missing, extra or repeated parameter fails too.
    const std::multimap<std::string, std::string> expected = {{"client_id", "46899977096215655"},
                                                              {"client_secret", "gog secret&1"},
                                                              {"grant_type", "refresh_token"},
                                                              {"refresh_token", "gog-refresh-1"}};
    const std::multimap<std::string, std::string> sent(token.params.begin(), token.params.end());
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(refreshToken(Storefront::GOG), "gog-refresh-2") << "the rotated token replaces the old one at once";
    // The last request is the one for page 3, which shows that the access token is still sent
    // after the first page.
    EXPECT_EQ(seen.back().headers.find("Authorization")->second, "Bearer gog-access");
    EXPECT_EQ(seen.back().params.find("mediaType")->second, "1");
}

// Covers each form "totalPages" can take and the point where the loop gives up.
TEST_F(GogOwned, PageCounts) {
    struct Case {
        const char* name;
        json totalPages;  // discarded: the member is left out
        std::string outcome;
    };
    // With 2.9 pages, 2 > 2.9 is false and page 2 is read; then 3 > 2.9 ends the loop. Zero and
    // true both stop after page 1, since the first page is read before its count is known.
    const Case cases[] = {
        {"missing", json(json::value_t::discarded), "p1"},
        {"zero", 0, "p1"},
        {"true", true, "p1"},
        {"a fraction", 2.9, "p1,p2"},
        {"null", nullptr, "GOG response could not be read."},
        {"text", "3", "GOG response could not be read."},
    };
    for (const Case& c : cases) {
        answerPages(c.totalPages);
        EXPECT_EQ(outcome(), c.outcome) << c.name;
    }
    // The cases above have already left requests in the log, so only the difference belongs to the
    // next run.
    const size_t before = pagesAsked().size();
    answerPages(json(5000));
    EXPECT_EQ(outcome(), "GOG response could not be read.") << "half of a list is not the account";
    EXPECT_EQ(pagesAsked().size() - before, 1000u);
}

// Goes through the failures in the order gogOwned can meet them: the token request, then a later
// page, and at the end a missing sign-in.
TEST_F(GogOwned, Failures) {
    std::string why;
    struct Case {
        const char* name;
        int tokenStatus;
        std::string tokenBody;
        std::string outcome;
    };
    const std::string good = R"({"access_token":"gog-access"})";
    // The first three bodies hold a usable access token, so it is the status alone that must fail
    // them. The last one succeeds by status but lacks the access token, and its new refresh token
    // must not be stored.
    const Case cases[] = {
        {"expired", 400, good, "GOG sign-in expired. Sign in again."},
        {"refused", 401, good, "GOG sign-in expired. Sign in again."},
        {"server error", 502, good, "GOG HTTP 502"},
        {"no access token", 200, R"({"refresh_token":"gog-refresh-9"})", "GOG response could not be read."},
    };
    for (const Case& c : cases) {
        gog.reply("GET", "/token", c.tokenStatus, c.tokenBody);
        EXPECT_EQ(outcome(), c.outcome) << c.name;
        EXPECT_EQ(refreshToken(Storefront::GOG), "gog-refresh-1") << "nothing is stored: " << c.name;
    }
    gog.reply("GET", "/token", 200, good);
    gog.route("GET", kProductsPath, [](const httplib::Request& request, httplib::Response& response) {
        // Page 1 is good and promises 3 pages, so the failure comes when one game has already been
        // read.
        if (request.get_param_value("page") == "2") {
            response.status = 500;
            return;
        }
        response.set_content(R"({"totalPages":3,"products":[{"id":1,"title":"t"}]})", "application/json");
    });
    EXPECT_EQ(outcome(), "GOG HTTP 500") << "a failed page fails the whole list";
    // An empty stored token reads as not signed in.
    ASSERT_TRUE(setRefreshToken(Storefront::GOG, "", why)) << why;
    EXPECT_EQ(outcome(), "Not signed in.");
}

// Feeds pages straight to the parser, without the server or the keyring.
TEST(GogProductPages, Products) {
    // Seven entries go in and four games come out: the empty id, the missing title and the bare
    // string are dropped. The first id is a number and the second is text; both must end up as
    // text.
    const json page = json::parse(R"({"totalPages":1,"products":[
        {"id":1207658924,"title":"Unepic","image":"//images.gog.com/ab","worksOn":{"Windows":true,"Mac":false,"Linux":true}},
        {"id":"2","title":"Quiet","worksOn":{"Windows":false}},
        {"id":"3","title":"Nowhere"},
        {"id":"5","title":"Local picture","image":"/home/user/cover"},
        {"id":"","title":"No id"},
        {"id":4},
        "not a product"]})");
    const std::vector<StoreGame> games = readGogProductsPage(page).games;
    ASSERT_EQ(games.size(), 4u);
    StoreGame unepic;
    unepic.store = Storefront::GOG;
    unepic.id = "1207658924";
    unepic.title = "Unepic";
    unepic.coverUrl = "https://images.gog.com/ab.jpg";
    unepic.platforms = "windows,linux";
    EXPECT_EQ(games[0], unepic);
    EXPECT_EQ(games[1].platforms, "") << "all flags false: an empty but present list";
    EXPECT_EQ(games[1].coverUrl, "");
    // No "worksOn" at all leaves the platforms unknown, not empty.
    EXPECT_EQ(games[2].platforms, std::nullopt);
    EXPECT_EQ(games[3].coverUrl, "") << "a cover that is no web address is not kept";

    // One broken rule per document: "products" missing, "products" not an array, a flag given as
    // text, a flag given as null.
    for (const char* unreadable : {R"({"totalPages":1})", R"({"products":{}})",
                                   R"({"products":[{"id":1,"title":"t","worksOn":{"Windows":"yes"}}]})",
                                   R"({"products":[{"id":1,"title":"t","worksOn":{"Mac":null}}]})"}) {
        try {
            readGogProductsPage(json::parse(unreadable));
            // Reached only when nothing was thrown.
            ADD_FAILURE() << unreadable;
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), "GOG response could not be read.") << unreadable;
        }
    }
    EXPECT_TRUE(readGogProductsPage(json::parse(R"({"products":[]})")).games.empty()) << "an empty account";
}

}  // namespace
}  // namespace qn::storefronts
