// Whole imports into a real library file: the stores' install files in a temp home, the accounts
// in the session's real keyring and the stores' web services as one loopback fake. The follow-up
// jobs are recorded instead of started, so each test runs them when it wants to look at them.
#include "storefronts/import_driver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/endpoints.h"
#include "foundation/settings.h"
#include "foundation/status.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "storefronts/accounts.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"
#include "storefronts/test_support/store_home.h"
#include "testing/temp_dir.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// Every store service the import and its follow-up jobs may ask.
const char* const kEndpoints[] = {"steam_api", "steam_cdn", "steam_store", "epic_oauth", "epic_library",
                                  "epic_catalog", "gog_auth", "gog_embed", "gog_api", "gog_gamesdb"};

class ImportDriver : public test::StoreAccountsTest {
protected:
    void SetUp() override {
        test::StoreAccountsTest::SetUp();
        // Without "Storefronts.Enabled" the import covers all three stores, which most tests rely
        // on; a test that wants fewer sets the key itself.
        for (const char* key : {"Storefronts.Enabled", "Library.BlockedGames"}) Settings::instance().remove(key);
        std::string error;
        ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
        // The endpoint variables must be set before the first import so that no test asks a real
        // store. A deque adds elements at its end without moving the ones already built.
        for (const char* name : kEndpoints) endpoints.emplace_back(endpointVariable(name), web.baseUrl());
        steamFolder = home.folder(".local/share/Steam");
        games = home.folder("Games");
    }

    void TearDown() override {
        // The library is closed while dir still exists, since its file lies in that folder; the
        // members are destroyed only after TearDown.
        library.close();
        for (const char* key : {"Storefronts.Enabled", "Library.BlockedGames"}) Settings::instance().remove(key);
        test::StoreAccountsTest::TearDown();
    }

    // The returned options refer to the caller's vector, not to a copy, so it must outlive the
    // import. Storing a job does not run it: a test can count the jobs first and then call one on
    // its own thread.
    ImportOptions options(std::vector<std::function<void()>>& into) {
        return {home.roots(), [&into](std::function<void()> job) { into.push_back(std::move(job)); },
                [this](int milliseconds) { pauses.push_back(milliseconds); }};
    }
    ImportSummary run() { return importAll(options(jobs)); }

    // The name is passed both as the game's title and as its install folder, so a test expects the
    // path to end in "/steamapps/common/" plus the title.
    void installSteam(const std::string& id, const std::string& name) {
        home.appManifest(steamFolder, id, name, "4", name);
    }
    // Every executable is created as well as listed, so the install list never names a game whose
    // program is absent from the disk.
    void installEpic(const std::vector<test::LegendaryEntry>& entries) {
        for (const test::LegendaryEntry& entry : entries) home.write(entry.installPath + "/" + entry.executable, "MZ");
        home.write(".config/legendary/installed.json", test::legendaryInstalledText(entries));
    }
    // Returns the Linux path that the import is expected to work out from the registry's Windows
    // path: "C:\GOG Games\Unepic\game.exe" lies at "/drive_c/GOG Games/Unepic/game.exe" below the
    // prefix.
    std::string installGog(const std::string& id, const std::string& name) {
        const std::string prefix = home.winePrefix();
        home.write(prefix + "/drive_c/GOG Games/" + name + "/game.exe", "MZ");
        gogKeys.push_back({true, id, id, "C:\\GOG Games\\" + name, "C:\\GOG Games\\" + name + "\\game.exe", name});
        // The registry is written from all keys collected so far, so a second call in the same
        // test keeps the first game registered.
        home.systemReg(prefix, gogKeys);
        return prefix + "/drive_c/GOG Games/" + name + "/game.exe";
    }

    // An ASSERT that fails in a helper leaves only the helper: the test goes on without the reply
    // registered below it.
    void signInSteam(const std::string& ownedAnswer) {
        setSteamId("76561197960287930");
        std::string why;
        ASSERT_TRUE(setSteamApiKey("steam-key", why)) << why;
        web.reply("GET", "/IPlayerService/GetOwnedGames/v1/", 200, ownedAnswer);
    }
    void signInEpic() {
        configureClient(Storefront::Epic, "epic-client", "epic-secret");
        std::string why;
        ASSERT_TRUE(setRefreshToken(Storefront::Epic, "epic-refresh", why)) << why;
        // A test that wants the sign-in to fail registers another reply for the same path after
        // this call; the later one is the one served.
        web.reply("POST", "/account/api/oauth/token", 200,
                  R"({"access_token":"epic-access","refresh_token":"epic-2"})");
    }
    void signInGog(const json& products) {
        configureClient(Storefront::GOG, "gog-client", "gog-secret");
        std::string why;
        ASSERT_TRUE(setRefreshToken(Storefront::GOG, "gog-refresh", why)) << why;
        web.reply("GET", "/token", 200, R"({"access_token":"gog-access","refresh_token":"gog-2"})");
        // One page in total, so the products given here are the account's whole list.
        web.reply("GET", "/account/getFilteredProducts", 200, json{{"totalPages", 1}, {"products", products}}.dump());
    }

    // Null when no game matches. The pointer leads into library.games, so look the game up again
    // after another import instead of keeping it.
    const Game* byStoreId(const std::string& store, const std::string& storeId) {
        const Game* match = nullptr;
        for (const Game& game : library.games) {
            // The loop does not stop at the first match, so of two games with the same store id
            // the later one is returned. The combination test depends on this to get "second"
            // rather than "first".
            if (game.librarySourceID == store && game.storefrontGameID == storeId) match = &game;
        }
        return match;
    }

    // The paths the fake was asked for, in order.
    std::vector<std::string> asked() {
        std::vector<std::string> paths;
        for (const test::SeenRequest& request : web.seen()) paths.push_back(request.method + " " + request.path);
        return paths;
    }

    test::TempDir dir{"quarn-import"};
    Store& library = Store::instance();
    test::StoreHome home;
    std::string steamFolder;
    std::string games;
    std::vector<test::GalaxyKey> gogKeys;
    test::FakeStoreServer web;
    // Members are destroyed in reverse order, so these go before web, whose address they hold.
    std::deque<test::ScopedEnvironment> endpoints;
    std::vector<std::function<void()>> jobs;
    std::vector<int> pauses;
};

TEST_F(ImportDriver, AllStoresDisabledImportsNothingButStillChecksPlatforms) {
    installSteam("440", "Team Fortress 2");
    // An empty list is not the same as a missing key: it turns every store off, while the missing
    // key left by SetUp leaves them on.
    Settings::instance().set("Storefronts.Enabled", json::array());
    const ImportSummary summary = run();
    EXPECT_TRUE(summaryLines(summary).empty());
    EXPECT_TRUE(library.games.empty());
    ASSERT_EQ(jobs.size(), 1u) << "no cover job, only the platform check";
    // The platform check runs here on the test's thread. With no games in the library it has
    // nothing to ask about, hence no requests below.
    jobs[0]();
    EXPECT_TRUE(asked().empty());
    EXPECT_FALSE(isImporting());
}

TEST_F(ImportDriver, SignedOutStoresImportTheirInstalledGames) {
    installSteam("440", "Team Fortress 2");
    installEpic({{"Sugar", "Sugar Rush", games + "/Sugar", "Sugar.exe", false}});
    const std::string unepic = installGog("10", "Unepic");
    const ImportSummary summary = run();
    EXPECT_EQ(summaryLines(summary), std::vector<std::string>{"Imported 3 storefront game(s)"});
    EXPECT_TRUE(asked().empty()) << "signed out: no store is asked during the import";
    // The messages are read from the end of the list, so any that were reported before this import
    // do not disturb the check.
    const std::vector<StatusMessage> status = recentStatus();
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status[status.size() - 3].text, "Importing Steam...");
    EXPECT_EQ(status[status.size() - 2].text, "Importing Epic Games...");
    EXPECT_EQ(status[status.size() - 1].text, "Importing GOG...");

    const Game* steam = byStoreId("steam", "440");
    const Game* epic = byStoreId("epic", "Sugar");
    const Game* gog = byStoreId("gog", "10");
    ASSERT_TRUE(steam && epic && gog);
    EXPECT_EQ(steam->romPath, steamFolder + "/steamapps/common/Team Fortress 2");
    // The cover address is formed from the app id alone; asked() was still empty after the import,
    // so nothing was fetched for it.
    EXPECT_EQ(steam->coverImageURLString, web.url("/steam/apps/440/library_600x900_2x.jpg"));
    EXPECT_EQ(epic->romPath, games + "/Sugar/Sugar.exe");
    EXPECT_EQ(epic->epicAppName, "Sugar");
    EXPECT_EQ(gog->romPath, unepic);
    EXPECT_EQ(gog->storefrontInstalled, std::optional<bool>(true));
    EXPECT_EQ(jobs.size(), 2u) << "covers of the new Steam and GOG games, then the platform check";

    // Uninstalled while signed out: the game leaves the library.
    std::filesystem::remove(steamFolder + "/steamapps/appmanifest_440.acf");
    // Emptied so that the count below covers the second run alone. That run adds no Steam or GOG
    // game, so only the platform check is left.
    jobs.clear();
    // With no account to ask, the installed games are the store's complete list, so a game missing
    // from it is removed. The Epic and GOG games are unchanged and add no line.
    EXPECT_EQ(summaryLines(run()),
              std::vector<std::string>{"Removed 1 storefront game(s) no longer installed or owned"});
    EXPECT_EQ(byStoreId("steam", "440"), nullptr);
    EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(ImportDriver, AnExpiredEpicSignInIsOneLineAndTheInstalledGamesStillCome) {
    installEpic({{"Sugar", "Sugar Rush", games + "/Sugar", "Sugar.exe", false}});
    signInEpic();
    // Replaces the token reply that signInEpic() registered with a refusal. The sign-in is still
    // stored, so the import does try the account and fails there.
    web.reply("POST", "/account/api/oauth/token", 400, R"({"errorCode":"invalid_grant"})");
    Settings::instance().set("Storefronts.Enabled", json::array({"epic"}));
    const ImportSummary summary = run();
    EXPECT_EQ(summary.imported, 1);
    EXPECT_EQ(summary.messages, std::vector<std::string>{"Epic Games: Epic sign-in expired. Sign in again."});
    ASSERT_NE(byStoreId("epic", "Sugar"), nullptr);
    EXPECT_EQ(byStoreId("epic", "Sugar")->storefrontInstalled, std::optional<bool>(true));
}

TEST_F(ImportDriver, InstalledAndOwnedGamesAreCombinedPerStore) {
    installSteam("440", "Team Fortress 2");
    // The raw string needs the delimiter j because the text itself contains a parenthesis followed
    // by a quote, in "TF2 (account)", which would end a plain R"( string early.
    signInSteam(R"j({"response":{"games":[{"appid":440,"name":"TF2 (account)"},{"appid":730,"name":"CS2"}]}})j");
    // Two library games already stand for app 440: the later one is the one brought up to date.
    test::seed(library, Game{.id = "first", .title = "Library first", .romPath = "/old/first",
                             .librarySourceID = "steam", .storefrontGameID = "440"});
    test::seed(library, Game{.id = "second", .title = "Library second", .romPath = "/old/second",
                             .librarySourceID = "steam", .storefrontGameID = "440"});

    installEpic({{"Sugar", "Sugar Rush", games + "/Sugar", "Sugar.exe", false}});
    signInEpic();
    // The record's namespace and catalogItemId lead to the catalog request answered below, and its
    // appName is the id under which the owned game meets the installed one.
    web.reply("GET", "/library/api/public/items", 200,
              R"({"records":[{"namespace":"ns1","catalogItemId":"c1","appName":"Sugar"}]})");
    web.reply("GET", "/catalog/api/shared/namespace/ns1/bulk/items", 200, json{{"c1", {
        {"title", "Sugar Rush Deluxe"}, {"mainGameItem", nullptr}, {"categories", json::array({{{"path", "games"}}})},
        {"releaseInfo", json::array({{{"platform", json::array({"Windows", "Mac"})}}})}}}}.dump());

    const std::string unepic = installGog("10", "Unepic");
    signInGog(json::array({{{"id", 10}, {"title", "Unepic (account)"}, {"image", "//images.gog.com/unepic"},
                            {"worksOn", {{"Windows", true}, {"Linux", true}}}}}));

    const ImportSummary summary = run();
    EXPECT_TRUE(summary.messages.empty()) << testing::PrintToString(summary.messages);
    // Taken only after run(), which needs the lock for itself, and held to the end because the
    // pointers below lead into the library.
    StoreLock guard(library.mutex);
    EXPECT_EQ(summary.imported, 3) << "Counter-Strike 2, Sugar and Unepic";
    // The one update is app 440's entry "second". "first" counts neither as updated nor as
    // removed, and keeps its old path.
    EXPECT_EQ(summary.updated, 1);

    const Game* tf2 = byStoreId("steam", "440");
    ASSERT_NE(tf2, nullptr);
    // The existing entry is changed in place: it keeps its library id while title and path come
    // from the import.
    EXPECT_EQ(tf2->id, "second");
    EXPECT_EQ(tf2->title, "Team Fortress 2") << "Steam keeps the installed game's fields";
    EXPECT_EQ(tf2->romPath, steamFolder + "/steamapps/common/Team Fortress 2");
    EXPECT_EQ(tf2->storefrontPlatforms, std::optional<std::string>("windows"));
    EXPECT_EQ(library.findGame("first")->romPath, "/old/first");
    const Game* cs2 = byStoreId("steam", "730");
    ASSERT_NE(cs2, nullptr);
    // An owned game that is not installed has no folder, so its path is the address that asks
    // Steam to run it.
    EXPECT_EQ(cs2->romPath, "steam://rungameid/730");
    EXPECT_EQ(cs2->storefrontInstalled, std::optional<bool>(false));

    const Game* sugar = byStoreId("epic", "Sugar");
    ASSERT_NE(sugar, nullptr);
    EXPECT_EQ(sugar->title, "Sugar Rush Deluxe") << "Epic takes the catalog's title";
    EXPECT_EQ(sugar->romPath, games + "/Sugar/Sugar.exe");
    EXPECT_EQ(sugar->storefrontPlatforms, std::optional<std::string>("windows,mac"));

    const Game* gog = byStoreId("gog", "10");
    ASSERT_NE(gog, nullptr);
    EXPECT_EQ(gog->title, "Unepic");
    EXPECT_EQ(gog->romPath, unepic);
    // The installed game has no cover of its own, so the account's is kept;
    // "//images.gog.com/unepic" has gained its scheme and the ".jpg" ending.
    EXPECT_EQ(gog->coverImageURLString, "https://images.gog.com/unepic.jpg") << "the owned cover";
    EXPECT_EQ(gog->storefrontPlatforms, std::optional<std::string>("windows,linux")) << "the account's worksOn";
    ASSERT_EQ(jobs.size(), 2u);
}

// A failed fetch must not be taken for an empty account. The first run stores 440 as installed and
// 730 as owned only; the second sees neither and still has to keep both.
TEST_F(ImportDriver, AnOwnedAnswerWithoutItsListDeletesNothing) {
    installSteam("440", "Team Fortress 2");
    signInSteam(R"({"response":{"games":[{"appid":440,"name":"Team Fortress 2"},{"appid":730,"name":"CS2"}]}})");
    run();
    ASSERT_EQ(library.games.size(), 2u);

    std::filesystem::remove(steamFolder + "/steamapps/appmanifest_440.acf");
    // The request succeeds but its answer has no "games" member. That counts as a failed fetch,
    // unlike a list that is present and empty.
    web.reply("GET", "/IPlayerService/GetOwnedGames/v1/", 200, R"({"response":{}})");
    const ImportSummary summary = run();
    const std::string unlisted = "Steam: Steam did not list this account's games; its game details may be private.";
    EXPECT_EQ(summary.messages, std::vector<std::string>{unlisted});
    EXPECT_EQ(summary.removed, 0);
    EXPECT_EQ(summary.updated, 1) << "the uninstalled game is marked, the other was not installed already";
    ASSERT_EQ(library.games.size(), 2u);
    EXPECT_EQ(byStoreId("steam", "440")->storefrontInstalled, std::optional<bool>(false));
    // The install folder is gone, so the path changes to the run address, the same form that a
    // game owned but not installed gets.
    EXPECT_EQ(byStoreId("steam", "440")->romPath, "steam://rungameid/440");
}

TEST_F(ImportDriver, AStoreTheLibraryCannotSaveCountsNothingAndTheNextStoreStillComes) {
    installSteam("440", "Team Fortress 2");
    installGog("10", "Unepic");
    // The trigger makes SQLite refuse each new row whose JSON contains "steam", so the Steam merge
    // fails while the GOG row is saved. Being TEMP, it belongs to this connection and is not
    // written to the library file.
    ASSERT_EQ(sqlite3_exec(library.db,
                           "CREATE TEMP TRIGGER refuse_steam BEFORE INSERT ON main.games "
                           "WHEN instr(NEW.json, 'steam') > 0 BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const ImportSummary summary = run();
    EXPECT_EQ(summaryLines(summary),
              (std::vector<std::string>{"Imported 1 storefront game(s)", "Steam: the library could not be saved."}));
    ASSERT_EQ(library.games.size(), 1u);
    EXPECT_EQ(library.games[0].librarySourceID, "gog");
    EXPECT_EQ(jobs.size(), 2u) << "a cover request for the GOG game only";
}

// The first import is held inside its token request, on a second thread, while the test looks at
// the state from outside and starts another import.
TEST_F(ImportDriver, ASecondImportWhileOneRunsReturnsAtOnce) {
    installGog("10", "Unepic");
    signInGog(json::array());
    Settings::instance().set("Storefronts.Enabled", json::array({"gog"}));
    std::mutex mutex;
    std::condition_variable changed;
    bool asking = false, released = false;
    // Takes the place of the token reply from signInGog(). The handler reports that it was reached
    // and then waits, so the import stays in the middle of a request until the test sets released.
    web.route("GET", "/token", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock<std::mutex> guard(mutex);
        asking = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        response.set_content(R"({"access_token":"gog-access"})", "application/json");
    });

    ImportSummary first;
    std::thread running([&] { first = run(); });
    bool reached = false;
    {
        std::unique_lock<std::mutex> guard(mutex);
        // The time limit turns an import that never asks into a failed test instead of one that
        // hangs.
        reached = changed.wait_for(guard, std::chrono::seconds(20), [&] { return asking; });
    }
    // EXPECT and not ASSERT: an early return here would destroy a thread that is not joined, which
    // ends the whole process.
    EXPECT_TRUE(reached) << "the first import never asked for its token";
    if (reached) {
        EXPECT_TRUE(isImporting());
        bool lockFree = false;
        // Tried from a fresh thread, so the result says whether some other thread holds the mutex,
        // whatever this thread may hold.
        std::thread([&] {
            lockFree = library.mutex.try_lock();
            if (lockFree) library.mutex.unlock();
        }).join();
        EXPECT_TRUE(lockFree) << "no store lock is held while a store is asked";
        // A vector of its own, because the first import adds its jobs to the fixture's vector from
        // the other thread.
        std::vector<std::function<void()>> secondJobs;
        const ImportSummary second = importAll(options(secondJobs));
        EXPECT_TRUE(summaryLines(second).empty());
        EXPECT_TRUE(secondJobs.empty());
    }
    {
        // Done even when the handler was never seen: a request arriving late would otherwise wait
        // for ever and join() with it.
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
    }
    changed.notify_all();
    running.join();
    // Read only after join(), since the other thread writes first. The account's list is empty, so
    // the one game is the installed one.
    EXPECT_EQ(first.imported, 1);
    EXPECT_FALSE(isImporting());
    EXPECT_EQ(jobs.size(), 2u);
}

TEST(CombineStoreGames, InstalledOverOwned) {
    // Only installed games get an install path, so comparing whole games also shows whether the
    // entry came from the install scan.
    const auto game = [](const std::string& id, const std::string& title, bool installed, const std::string& cover,
                         std::optional<std::string> platforms) {
        StoreGame g;
        g.store = Storefront::Epic;
        g.id = id;
        g.title = title;
        g.installed = installed;
        g.installPath = installed ? "/games/" + id : "";
        g.coverUrl = cover;
        g.platforms = std::move(platforms);
        return g;
    };
    // The id "a" is owned twice, without a cover and then with one, to show which entry wins
    // before the installed games are laid over.
    const std::vector<StoreGame> owned = {game("a", "Old A", false, "", std::nullopt),
                                          game("a", "Catalog A", false, "https://c/a", std::nullopt),
                                          game("b", "Catalog B", false, "https://c/b", "windows,mac")};
    const std::vector<StoreGame> installed = {game("a", "Manifest A", true, "", "windows"),
                                              game("b", "Manifest B", true, "https://local/b", "windows"),
                                              game("c", "Manifest C", true, "", "windows")};
    const auto epic = combineStoreGames(Storefront::Epic, owned, installed);
    ASSERT_EQ(epic.size(), 3u);
    EXPECT_EQ(epic.at("a"), game("a", "Catalog A", true, "https://c/a", "windows"))
        << "the later owned entry, then the installed one over it";
    // The other way round for "b": its own cover is kept, and the owned "windows,mac" replaces the
    // installed "windows".
    EXPECT_EQ(epic.at("b"), game("b", "Catalog B", true, "https://local/b", "windows,mac"));
    // Nothing owned has the id "c", so the installed game comes through unchanged, its own title
    // included, even for Epic.
    EXPECT_EQ(epic.at("c"), installed[2]);
    EXPECT_EQ(combineStoreGames(Storefront::GOG, owned, installed).at("a").title, "Manifest A")
        << "only Epic takes the owned title";
}

}  // namespace
}  // namespace qn::storefronts
