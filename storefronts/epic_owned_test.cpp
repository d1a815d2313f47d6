// Epic's owned games: the token renewal, the library pages and the catalog look-ups against one
// loopback fake of Epic's three services; the refresh token and client secret live in the
// session's real keyring.
#include "storefronts/epic_owned.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/settings.h"
#include "storefronts/accounts.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

const char* const kTokenPath = "/account/api/oauth/token";
const char* const kLibraryPath = "/library/api/public/items";
// A regular expression with one group that takes a single path segment, so one route serves the
// look-ups of every namespace.
const char* const kCatalogPath = R"(/catalog/api/shared/namespace/([^/]+)/bulk/items)";

// Leaves "sandboxType" out altogether when no sandbox is given, so ordinary records have no such
// member and the page reader has to accept its absence.
json record(const std::string& ns, const std::string& id, const std::string& app, const std::string& sandbox = "") {
    json r = {{"namespace", ns}, {"catalogItemId", id}, {"appName", app}};
    if (!sandbox.empty()) r["sandboxType"] = sandbox;
    return r;
}

// The least a catalog entry needs here to count as a game. The null main game item counts as none;
// the case "main game named" below shows that even an empty object there makes a non-game.
json gameEntry(const std::string& title) {
    return {{"title", title}, {"mainGameItem", nullptr}, {"categories", json::array({{{"path", "games"}}})}};
}

// Puts an account, a two-page library and a catalog behind one fake server. A test changes
// `pages`, `catalog` or a route, calls epicOwned and then compares the result, the settings and
// the recorded requests.
class EpicOwned : public test::StoreAccountsTest {
protected:
    void SetUp() override {
        test::StoreAccountsTest::SetUp();
        configureClient(Storefront::Epic, "client-id", "client-secret");
        std::string why;
        // epicOwned throws "Not signed in." without a stored refresh token, so each test starts
        // with one.
        ASSERT_TRUE(setRefreshToken(Storefront::Epic, "refresh-1", why)) << why;
        epic.reply("POST", kTokenPath, 200, R"({"access_token":"epic-access","refresh_token":"refresh-2"})");
        // A request without a cursor asks for the first page, kept under "". An unknown cursor is
        // answered with "{}", which has no "records", so a garbled cursor ends in a StoreError and
        // not in a library that merely looks shorter.
        epic.route("GET", kLibraryPath, [this](const httplib::Request& request, httplib::Response& response) {
            const std::string cursor = request.has_param("cursor") ? request.get_param_value("cursor") : "";
            std::lock_guard<std::mutex> guard(mutex);
            response.set_content(pages.count(cursor) ? pages[cursor].dump() : "{}", "application/json");
        });
        epic.route("GET", kCatalogPath, [this](const httplib::Request& request, httplib::Response& response) {
            const std::string id = request.get_param_value("id");
            std::lock_guard<std::mutex> guard(mutex);
            // Noted before the status is decided, so look-ups that fail are counted too. The lock
            // is needed because several workers ask at once.
            lookedUp.insert(id);
            if (!catalog.count(id)) {
                response.status = 500;
                return;
            }
            // The inner pair becomes one object member, which gives {"c1": {...}}: the answer is
            // keyed by the catalog item id.
            response.set_content(json{{id, catalog[id]}}.dump(), "application/json");
        });
        // Two pages: games, engine and private items, add-ons and items the catalog cannot tell.
        json art = gameEntry("Game One");
        // Only the middle image can serve as the cover: the tall one has an empty address and the
        // last is no web address.
        art["keyImages"] = json::array({{{"type", "DieselGameBoxTall"}, {"url", ""}},
                                        {{"type", "Thumbnail"}, {"url", "https://cdn.example/thumb.jpg"}},
                                        {{"type", "Thumbnail"}, {"url", "javascript:alert(1)"}}});
        // "Windows" and "WIN32" fold into one "windows", "MAC" becomes "mac" and the number 5 is
        // passed over, which gives "windows,mac" in the first test.
        art["releaseInfo"] = json::array({{{"platform", json::array({"Windows", "WIN32"})}},
                                          {{"platform", json::array({"MAC", 5})}}});
        // Expected to be a game in spite of its "Addons" category, whereas the "addonsLaunchable"
        // of c5 makes that item a non-game.
        json capital = gameEntry("Capital Addons");
        capital["categories"] = json::array({{{"path", "Addons"}}, {{"path", "games/edition"}}});
        // The release info holds a plain string where an object belongs. That makes the entry
        // Neither: the app counts as owned, but it is neither returned as a game nor remembered as
        // a non-game.
        json odd = gameEntry("Odd");
        odd["releaseInfo"] = json::array({"windows"});
        // c7 has no entry, so its look-up is answered with 500. c2 and c3 have none either, but
        // they are dropped while the page is read and must never be asked for.
        catalog = {
            {"c1", art},
            {"c4", {{"title", "Expansion"}, {"mainGameItem", {{"id", "c1"}}}}},
            {"c5", {{"title", "Skin"}, {"categories", json::array({{{"path", "addonsLaunchable"}}})}}},
            {"c6", capital},
            {"c8", odd},
            {"c9", gameEntry("Spaced")},
        };
        // Of these four records two survive: the "ue" namespace marks an engine item, and
        // "PriVate" shows that the sandbox type is compared without regard to case. The blank and
        // the slash in the cursor must come back unchanged through the query string.
        pages[""] = {{"records", json::array({record("ns1", "c1", "GameOne"), record("ue", "c2", "EngineAsset"),
                                              record("ns3", "c3", "Hidden", "PriVate"), record("ns4", "c4", "Dlc")})},
                     {"responseMetadata", {{"nextCursor", "cur 1/2"}}}};
        // A null cursor ends the paging just as the last page should, unlike a number, which is an
        // error in the failure test.
        pages["cur 1/2"] = {{"records", json::array({record("ns5", "c5", "Addon"), record("ns6", "c6", "Capital"),
                                                     record("ns7", "c7", "Flaky"), record("ns8", "c8", "Odd"),
                                                     record("ns 9", "c9", "Spaced")})},
                            {"responseMetadata", {{"nextCursor", nullptr}}}};
    }

    // Joins the ids in result order, so a comparison with the text also checks the order of the
    // games.
    std::string ids(const std::vector<StoreGame>& games) {
        std::string text;
        for (const StoreGame& game : games) text += (text.empty() ? "" : ",") + game.id;
        return text;
    }

    // Must stay ahead of the three members below: members are initialized in the order of their
    // declaration, and each of those calls serve() on this one.
    test::FakeStoreServer epic;
    test::ScopedEnvironment oauth = epic.serve("epic_oauth");
    test::ScopedEnvironment library = epic.serve("epic_library");
    test::ScopedEnvironment catalogEndpoint = epic.serve("epic_catalog");
    // Taken by the handlers, which run on the server's threads. The tests touch the maps without
    // it, but only before or after the blocking epicOwned call.
    std::mutex mutex;
    std::map<std::string, json> pages;    // by cursor
    std::map<std::string, json> catalog;  // entries by catalog item id; others answer 500
    std::set<std::string> lookedUp;
};

TEST_F(EpicOwned, GamesOfTheLibraryAndTheCatalog) {
    std::set<std::string> owned;
    const std::vector<StoreGame> games = epicOwned({}, owned);
    // Library order, although the look-ups run side by side and may finish in any order.
    EXPECT_EQ(ids(games), "GameOne,Capital,Spaced");
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].title, "Game One");
    EXPECT_EQ(games[0].coverUrl, "https://cdn.example/thumb.jpg");
    EXPECT_EQ(games[0].platforms, "windows,mac");
    EXPECT_FALSE(games[0].installed);
    EXPECT_EQ(games[1].platforms, std::nullopt) << "no release info, no platform list";
    EXPECT_EQ(games[1].coverUrl, "");
    // Nine records less the engine and the private item leave seven; without the non-games Dlc and
    // Addon five are owned. Flaky and Odd are among them but not among the three games returned.
    EXPECT_EQ(owned, (std::set<std::string>{"GameOne", "Capital", "Flaky", "Odd", "Spaced"}))
        << "a failed look-up and an entry of odd shape count as owned; non-games do not";
    EXPECT_EQ(lookedUp, (std::set<std::string>{"c1", "c4", "c5", "c6", "c7", "c8", "c9"}))
        << "engine and private items are never looked up";
    // Sorted by name, not by discovery: Dlc stands on the first page and Addon on the second.
    EXPECT_EQ(Settings::instance().get("Storefronts.Epic.NonGameAppNames"), json::array({"Addon", "Dlc"}));
    EXPECT_EQ(Settings::instance().get("Storefronts.Epic.GameFilterVersion"), 3);

    // The renewal: client credentials as basic authorization, the rotated token kept at once.
    const std::vector<test::SeenRequest> seen = epic.seen();
    // The renewal has to be the very first request, since the library and the catalog both need
    // the access token it brings.
    const test::SeenRequest& token = seen.front();
    EXPECT_EQ(token.path, kTokenPath);
    EXPECT_EQ(token.headers.find("Authorization")->second, "basic " + base64Encode("client-id:client-secret"));
    // Sends the token that was stored when the call began; refresh-2 exists only once this request
    // has been answered.
    EXPECT_EQ(token.body, "grant_type=refresh_token&refresh_token=refresh-1&token_type=eg1");
    EXPECT_EQ(refreshToken(Storefront::Epic), "refresh-2");
    for (const test::SeenRequest& request : seen) {
        if (request.path == kTokenPath) continue;
        EXPECT_EQ(request.headers.find("Authorization")->second, "bearer epic-access") << request.path;
        // What is neither the token nor the library path is a catalog request. Its path contains
        // the namespace, so it cannot be compared with one constant.
        if (request.path != kLibraryPath) {
            EXPECT_EQ(request.params.find("includeMainGameDetails")->second, "true");
            EXPECT_EQ(request.params.find("locale")->second, "en-US");
        }
    }
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const test::SeenRequest& r) {
        return r.path == "/catalog/api/shared/namespace/ns 9/bulk/items";
    })) << "a namespace with a blank reaches the catalog (percent-encoded on the way)";
}

// Runs one library against different memories of earlier imports. What is remembered decides which
// items are looked up, and the look-ups decide what is remembered next.
TEST_F(EpicOwned, NonGameMemoryAndTheLibraryShortcut) {
    struct Case {
        const char* name;
        json version;
        // Kept as JSON so that a case can store a list with members of the wrong type, such as the
        // 5 below.
        json stored;
        std::set<std::string> libraryIds;
        std::set<std::string> lookedUp;
        std::set<std::string> owned;
        json nonGames;
    };
    // Seven of the nine ids; c2 and c3 never get past the page reader.
    const std::set<std::string> everything = {"c1", "c4", "c5", "c6", "c7", "c8", "c9"};
    const std::set<std::string> allOwned = {"GameOne", "Capital", "Flaky", "Odd", "Spaced"};
    // In the first case c4 (Dlc, remembered) and c1 (GameOne, in the library) drop out, which
    // leaves five look-ups; the 5 is discarded, while "Gone" stays although the account does not
    // hold it. In the second the old version also turns off the library shortcut, so c1 is asked
    // for again. In the third Capital is believed without a look-up and therefore is missing from
    // the owned ids.
    const Case cases[] = {
        {"version 3: remembered non-games and library games are not asked for", 3, json::array({"Dlc", 5, "Gone"}),
         {"GameOne"}, {"c5", "c6", "c7", "c8", "c9"}, allOwned, json::array({"Addon", "Dlc", "Gone"})},
        {"version 2: the stored list is ignored and rebuilt", 2, json::array({"Capital", "Gone"}), {"GameOne"},
         everything, allOwned, json::array({"Addon", "Dlc"})},
        {"remembered non-game is no longer owned", 3, json::array({"Capital"}), {},
         {"c1", "c4", "c5", "c7", "c8", "c9"}, {"GameOne", "Flaky", "Odd", "Spaced"},
         json::array({"Addon", "Capital", "Dlc"})},
    };
    for (const Case& c : cases) {
        // Both settings are written anew in each round because epicOwned saves its own list and
        // version 3 at the end of the round before.
        Settings::instance().set("Storefronts.Epic.GameFilterVersion", c.version);
        Settings::instance().set("Storefronts.Epic.NonGameAppNames", c.stored);
        lookedUp.clear();
        std::set<std::string> owned;
        epicOwned(c.libraryIds, owned);
        EXPECT_EQ(lookedUp, c.lookedUp) << c.name;
        EXPECT_EQ(owned, c.owned) << c.name;
        EXPECT_EQ(Settings::instance().get("Storefronts.Epic.NonGameAppNames"), c.nonGames) << c.name;
        EXPECT_EQ(Settings::instance().get("Storefronts.Epic.GameFilterVersion"), 3) << c.name;
    }
}

TEST_F(EpicOwned, FailuresLeaveTheSettingsAlone) {
    std::string why;
    struct Case {
        const char* name;
        int tokenStatus;
        std::string tokenBody;
        json firstPage;
        std::string message;
    };
    // Has no "refresh_token", unlike the answer of SetUp.
    const std::string goodToken = R"({"access_token":"epic-access"})";
    const json noRecords = {{"responseMetadata", json::object()}};
    // The first page leads to "cur 1/2", and the page stored there below names "cur 1/2" again, so
    // the second answer repeats a cursor already followed.
    const json repeating = {{"records", json::array()}, {"responseMetadata", {{"nextCursor", "cur 1/2"}}}};
    const json cursorNumber = {{"records", json::array()}, {"responseMetadata", {{"nextCursor", 7}}}};
    // The first two cases carry a usable token body, so the status alone must cause the error.
    // Each pages[""] is copied here, before the loop starts to overwrite that page.
    const Case cases[] = {
        {"expired sign-in", 400, goodToken, pages[""], "Epic sign-in expired. Sign in again."},
        {"refused client", 401, goodToken, pages[""], "Epic sign-in expired. Sign in again."},
        {"token answer without access token", 200, R"({"refresh_token":""})", pages[""],
         "Epic response could not be read."},
        {"token answer not JSON", 200, "<html>", pages[""], "Epic response could not be read."},
        {"library without records", 200, goodToken, noRecords, "Epic response could not be read."},
        {"a cursor seen before", 200, goodToken, repeating, "Epic response could not be read."},
        {"a cursor of another type", 200, goodToken, cursorNumber, "Epic response could not be read."},
    };
    // An older version with no stored list: a run that saved anything would turn the 2 into 3 or
    // create the list, and the checks in the loop would see it.
    Settings::instance().set("Storefronts.Epic.GameFilterVersion", 2);
    pages["cur 1/2"] = repeating;
    for (const Case& c : cases) {
        epic.reply("POST", kTokenPath, c.tokenStatus, c.tokenBody);
        pages[""] = c.firstPage;
        std::set<std::string> owned;
        try {
            epicOwned({}, owned);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
        EXPECT_TRUE(owned.empty()) << c.name;
        EXPECT_EQ(Settings::instance().get("Storefronts.Epic.GameFilterVersion"), 2) << c.name;
        EXPECT_FALSE(Settings::instance().has("Storefronts.Epic.NonGameAppNames")) << c.name;
    }

    // With a good token the 503 can only come from the library page, so this covers a failing page
    // apart from an unreadable one.
    epic.reply("GET", kLibraryPath, 503, "{}");
    std::set<std::string> owned;
    epic.reply("POST", kTokenPath, 200, goodToken);
    EXPECT_THROW(epicOwned({}, owned), StoreError);
    // Storing an empty token signs the account out.
    ASSERT_TRUE(setRefreshToken(Storefront::Epic, "", why)) << why;
    try {
        epicOwned({}, owned);
        ADD_FAILURE() << "signed out: no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Not signed in.");
    }
}

// Every answer names a fresh cursor, so the check for repeated cursors never applies and only the
// limit on the number of pages can end the loop.
TEST_F(EpicOwned, AnEndlessLibraryIsCutOffAsUnreadable) {
    // Counted on the server's threads and read by the test, hence atomic.
    std::atomic<int> served{0};
    epic.route("GET", kLibraryPath, [&served](const httplib::Request&, httplib::Response& response) {
        const int page = ++served;
        response.set_content(json{{"records", json::array({record("ns", "c" + std::to_string(page), "A"),})},
                                  {"responseMetadata", {{"nextCursor", "page-" + std::to_string(page)}}}}
                                 .dump(),
                             "application/json");
    });
    std::set<std::string> owned;
    try {
        epicOwned({}, owned);
        ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.message(), "Epic response could not be read.");
    }
    // The answer to request 1000 still names "page-1000", but that page is never asked for. A
    // changed page limit in epicOwned must be changed here as well.
    EXPECT_EQ(served.load(), 1000);
    EXPECT_TRUE(lookedUp.empty()) << "nothing is looked up for half a library";
}

// Needs no fixture, as the reader works on the JSON alone. The difference between Neither and
// NonGame matters because a non-game is remembered and skipped by later imports, while Neither is
// tried again.
TEST(EpicCatalogEntries, GamesNonGamesAndOddShapes) {
    const EpicLibraryItem item{"ns", "c1", "App"};
    struct Case {
        const char* name;
        json entry;
        EpicCatalogKind kind;
    };
    const Case cases[] = {
        {"game", gameEntry("T"), EpicCatalogKind::Game},
        {"no title", {{"title", ""}}, EpicCatalogKind::Neither},
        {"title of another type", {{"title", true}}, EpicCatalogKind::Neither},
        {"main game named", {{"title", "T"}, {"mainGameItem", json::object()}}, EpicCatalogKind::NonGame},
        {"engine category", {{"title", "T"}, {"categories", json::array({{{"path", "engines/ue"}}})}},
         EpicCatalogKind::NonGame},
        {"format item", {{"title", "T"}, {"categories", json::array({{{"path", "type/format-item"}}})}},
         EpicCatalogKind::NonGame},
        {"categories of another type", {{"title", "T"}, {"categories", "addons"}}, EpicCatalogKind::Neither},
        {"key images of another type", {{"title", "T"}, {"keyImages", {{"type", "Thumbnail"}}}},
         EpicCatalogKind::Neither},
        {"platform list of another type", {{"title", "T"}, {"releaseInfo", json::array({{{"platform", "mac"}}})}},
         EpicCatalogKind::Neither},
        {"entry of another type", json::array({1}), EpicCatalogKind::Neither},
    };
    for (const Case& c : cases) {
        // Filed under "c1", the catalog item id of `item`, since the reader picks the entry by
        // that id.
        EXPECT_EQ(readEpicCatalogEntry(json{{"c1", c.entry}}, item).kind, c.kind) << c.name;
    }
    // A sound game entry under another id says nothing about this item.
    EXPECT_EQ(readEpicCatalogEntry(json{{"other", gameEntry("T")}}, item).kind, EpicCatalogKind::Neither);
    EXPECT_EQ(readEpicCatalogEntry(json::array(), item).kind, EpicCatalogKind::Neither);
}

}  // namespace
}  // namespace qn::storefronts
