// Covers of newly imported games against a loopback fake of Steam's content host and GOG's games
// database, written into a real library file.
#include "storefronts/cover_resolution.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/endpoints.h"
#include "foundation/job_runner.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "storefronts/test_support/fake_store_server.h"
#include "testing/temp_dir.h"

namespace qn::storefronts {
namespace {

// Gives each test its own library file and a fake server standing in for both hosts. The library
// is the Store::instance() singleton because resolveCovers writes there, so TearDown closes it
// before the next test opens another file. Members are destroyed in reverse order: the two
// ScopedEnvironment objects go before the server they refer to.
class CoverResolution : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
    }
    void TearDown() override { library.close(); }

    std::string tall(const std::string& appId) { return web.url("/steam/apps/" + appId + "/library_600x900_2x.jpg"); }
    std::string header(const std::string& appId) { return web.url("/steam/apps/" + appId + "/header.jpg"); }

    // A game as the merge adds it, with the request the merge makes for it.
    CoverRequest add(const std::string& id, const std::string& tag, const std::string& cover) {
        // The game is stored with the same cover that the request carries as its mergedCover.
        // applyCovers compares the two, so a difference here would make it pass over the result.
        Game game{.id = id, .title = id, .coverImageURLString = cover};
        game.normalizeCoverOptions();
        test::seed(library, game);
        return {id, tag, cover};
    }
    void userPicks(const std::string& id, const std::string& cover) {
        StoreLock lock(library.mutex);
        // Works on a copy and writes it back under one lock. The game must have been added before,
        // since the result of findGame is dereferenced unchecked.
        Game game = *library.findGame(id);
        game.coverImageURLString = cover;
        game.normalizeCoverOptions();
        EXPECT_TRUE(library.upsertGame(game));
    }
    // The id must be in the library. The reference outlives the lock taken here, so call this once
    // resolveCovers has returned and no longer writes to the library.
    const Game& game(const std::string& id) {
        StoreLock lock(library.mutex);
        return *library.findGame(id);
    }

    test::TempDir dir{"quarn-covers"};
    Store& library = Store::instance();
    test::FakeStoreServer web;
    test::ScopedEnvironment cdn = web.serve("steam_cdn");
    test::ScopedEnvironment gamesdb = web.serve("gog_gamesdb");
};

TEST_F(CoverResolution, ResultsReplaceOnlyTheCoverTheImportGave) {
    web.reply("GET", "/steam/apps/440/library_600x900_2x.jpg", 200, "jpeg", "image/jpeg");
    // Every other Steam picture answers 404.
    const auto release = [](const std::string& format) {
        return nlohmann::json{{"game", {{"vertical_cover", {{"url_format", format}}}}}}.dump();
    };
    web.reply("GET", "/platforms/gog/external_releases/10", 200,
              release("https://images.gog.com/abc{formatter}.{ext}"));
    // A well-formed answer whose address is not a web address: gogCover gets as far as
    // isWebAddress and returns none.
    web.reply("GET", "/platforms/gog/external_releases/20", 200, release("file:///etc/passwd"));
    web.reply("GET", "/platforms/gog/external_releases/30", 200, release("https://images.gog.com/thirty.{ext}"));
    // Here vertical_cover is a string and in the next answer the game member is absent.
    // objectMember gives null for both, so the games keep their empty cover.
    web.reply("GET", "/platforms/gog/external_releases/40", 200, R"({"game":{"vertical_cover":"none"}})");
    web.reply("GET", "/platforms/gog/external_releases/50", 200, R"({"title":"no game"})");

    // Eight games are added as the list is built; the ninth request names a game that was never
    // stored. Its check still yields the header picture, which applyCovers then drops because
    // findGame finds nothing.
    const std::vector<CoverRequest> requests = {
        add("tall", "steam:440", tall("440")),         add("no tall", "steam:620", tall("620")),
        add("picked", "steam:621", tall("621")),       add("gog", "gog:10", ""),
        add("local file", "gog:20", ""),               add("picked gog", "gog:30", ""),
        add("odd cover", "gog:40", ""),                add("no game", "gog:50", ""),
        {"deleted", "steam:700", tall("700")},
    };
    // While the checks run, the user picks covers of their own.
    userPicks("picked", "/home/me/covers/portal.png");
    userPicks("picked gog", "https://example.com/mine.jpg");
    // The picks above count as made during the checks: the requests still hold the old covers, and
    // the library's cover is compared only in applyCovers, after the workers are done.
    resolveCovers(requests);

    EXPECT_EQ(game("tall").coverImageURLString, tall("440")) << "a tall picture that exists stays";
    EXPECT_EQ(game("no tall").coverImageURLString, header("620"));
    EXPECT_EQ(game("no tall").coverImageOptions, std::vector<std::string>{header("620")});
    EXPECT_EQ(game("picked").coverImageURLString, "/home/me/covers/portal.png");
    EXPECT_EQ(game("gog").coverImageURLString, "https://images.gog.com/abc.jpg");
    EXPECT_EQ(game("gog").coverImageOptions, std::vector<std::string>{"https://images.gog.com/abc.jpg"});
    EXPECT_EQ(game("local file").coverImageURLString, "") << "a server may name web addresses only";
    EXPECT_EQ(game("picked gog").coverImageURLString, "https://example.com/mine.jpg");
    EXPECT_EQ(game("odd cover").coverImageURLString, "");
    EXPECT_EQ(game("no game").coverImageURLString, "");
    // Needed for the direct reads of the library below; game() above takes the lock for itself.
    StoreLock lock(library.mutex);
    EXPECT_EQ(library.findGame("deleted"), nullptr) << "a game removed meanwhile is not brought back";
    EXPECT_EQ(library.games.size(), 8u);

    int heads = 0;
    for (const test::SeenRequest& request : web.seen()) heads += request.method == "HEAD";
    // The Steam ids 440, 620, 621 and 700 are each asked for once. The picked and the deleted game
    // are among them, since the workers do not look at the library first.
    EXPECT_EQ(heads, 4) << "one HEAD per Steam game";
}

// The two stores treat a failed connection differently: steamCover takes any status but 200 as a
// missing tall picture and gives the header address, while gogCover catches the StoreError and
// gives none.
TEST_F(CoverResolution, WithTheNetworkDownSteamFallsBackAndGogKeepsItsCover) {
    test::HangUpServer down;
    test::ScopedEnvironment cdnDown(endpointVariable("steam_cdn"), down.url(""));
    test::ScopedEnvironment gamesdbDown(endpointVariable("gog_gamesdb"), down.url(""));
    resolveCovers({add("steam", "steam:440", down.url("/steam/apps/440/library_600x900_2x.jpg")),
                   add("gog", "gog:10", "")});
    EXPECT_EQ(game("steam").coverImageURLString, down.url("/steam/apps/440/header.jpg"));
    EXPECT_EQ(game("gog").coverImageURLString, "");
}

TEST_F(CoverResolution, TheJobsCancelReachesEveryWorkerAndKeepsTheCovers) {
    // A content host that takes each check and never answers: the cancel of the job reaches the
    // workers waiting on it, none of them asks for another game, and no game gets the header
    // picture that a check which failed on its own would give.
    test::SilentServer silent;
    test::ScopedEnvironment cdnSilent = silent.serve("steam_cdn");
    constexpr int kGames = 12;
    std::vector<CoverRequest> requests;
    for (int i = 0; i < kGames; ++i) {
        const std::string id = std::to_string(100 + i);
        // The merged cover can be any address here, because the check builds its own from the id.
        // It only has to match what the game has stored.
        requests.push_back(add("game " + id, "steam:" + id, silent.baseUrl() + "/steam/apps/" + id + "/tall.jpg"));
    }
    JobRunner runner({});
    // The job refers to `requests`, which must outlive it. resolveCovers takes its list by value,
    // so the original is still whole for the last loop.
    const JobHandle job = runner.post([&] { resolveCovers(requests); });
    // Must equal the constant of the same name in cover_resolution.cpp. With 12 games and 6
    // workers, six games are left over for a worker that ignored the cancel.
    constexpr size_t kWorkers = 6;
    // Cancelling any earlier would let some workers leave before asking, and the count of requests
    // below would fall short of six.
    ASSERT_TRUE(silent.waitForRequests(kWorkers)) << "every worker waits on a check";
    job.cancel();
    ASSERT_TRUE(job.waitFor(std::chrono::seconds(90)));
    EXPECT_EQ(silent.requests().size(), kWorkers) << "no worker asked for another game";
    for (const CoverRequest& request : requests) {
        // A cancelled check also ends without status 200; what keeps the header picture away is
        // that steamCover asks currentJobCancelled() before falling back.
        EXPECT_EQ(game(request.gameId).coverImageURLString, request.mergedCover) << request.gameId;
    }
}

TEST_F(CoverResolution, IdsThatCannotStandInAnAddressAreNotAsked) {
    // A tag without a colon serves as both store and id, so "steam" fails the digits test, and
    // "gog:" fails it with an empty id.
    for (const char* tag : {"steam:440/../1", "gog:10?x=1", "steam", "epic:Sugar", "gog:"}) {
        EXPECT_EQ(resolveCover(tag), std::nullopt) << tag;
    }
    // Both endpoints lead to this server, so a request sent for one of these tags would show up
    // here.
    EXPECT_TRUE(web.seen().empty());
}

}  // namespace
}  // namespace qn::storefronts
