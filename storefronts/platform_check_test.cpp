// The platform check against a loopback fake of the Steam store and GOG's product service, over a
// real library file; the pauses go through a recording sleeper.
#include "storefronts/platform_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "foundation/job_runner.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "storefronts/test_support/fake_store_server.h"
#include "testing/changes.h"
#include "testing/temp_dir.h"

namespace qn::storefronts {
namespace {

struct Answer {
    int status = 200;
    std::string body;
};

// Runs the check on the process-wide Store, so each test opens it on a file of its own and closes
// it at the end. The two environment members point the endpoints at the fake server; they are made
// from web and therefore have to be declared after it.
class PlatformCheck : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
        web.route("GET", "/api/appdetails", [this](const httplib::Request& request, httplib::Response& response) {
            answer(steamAnswers, request.get_param_value("appids"), response);
        });
        web.route("GET", R"(/products/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            answer(gogAnswers, request.matches[1].str(), response);
        });
    }
    void TearDown() override { library.close(); }

    // Called while the check waits for its response, which makes it the moment to see whether the
    // check holds the store lock. An id without a prepared answer gets a 404.
    void answer(const std::map<std::string, Answer>& answers, const std::string& id, httplib::Response& response) {
        if (!lockIsFree()) lockHeldDuringARequest = true;
        const auto found = answers.find(id);
        response.status = found == answers.end() ? 404 : found->second.status;
        if (found != answers.end()) response.set_content(found->second.body, "application/json");
    }

    // Asked from another thread: the store's lock is recursive.
    bool lockIsFree() {
        bool free = false;
        // The helper thread has to unlock what it locked, as a mutex belongs to the thread that
        // took it. The join makes the result ready to read.
        std::thread([&] {
            free = library.mutex.try_lock();
            if (free) library.mutex.unlock();
        }).join();
        return free;
    }

    std::vector<std::string> asked() {
        std::vector<std::string> ids;
        for (const test::SeenRequest& request : web.seen()) {
            // Cuts off "/products/", which is 10 characters long, so "/products/10" becomes "gog
            // 10". For Steam the id is in the query instead.
            ids.push_back(request.path == "/api/appdetails" ? "steam " + request.params.find("appids")->second
                                                            : "gog " + request.path.substr(10));
        }
        return ids;
    }

    test::TempDir dir{"quarn-platforms"};
    Store& library = Store::instance();
    test::FakeStoreServer web;
    test::ScopedEnvironment steamStore = web.serve("steam_store");
    test::ScopedEnvironment gogApi = web.serve("gog_api");
    std::map<std::string, Answer> steamAnswers;
    std::map<std::string, Answer> gogAnswers;
    // Atomic because the server's handlers set it while the test thread reads it.
    std::atomic<bool> lockHeldDuringARequest{false};
};

TEST_F(PlatformCheck, AsksOneGameAtATimeWithPausesAndStoresTheAnswers) {
    steamAnswers["440"] = {200, R"({"440":{"success":true,"data":{"platforms":{"windows":true,"linux":true}}}})"};
    // Without data Steam has not said anything, so this game is asked about but keeps no list.
    steamAnswers["620"] = {200, R"({"620":{"success":false}})"};
    gogAnswers["10"] = {200, R"({"content_system_compatibility":{"windows":true,"osx":true,"linux":false}})"};
    // Of the seven games only tf2, unepic and portal qualify. The others are from Epic, already
    // have a list, have no store id or belong to no store.
    test::seed(library, Game{.id = "tf2", .title = "tf2", .librarySourceID = "steam", .storefrontGameID = "440"});
    test::seed(library, Game{.id = "sugar", .title = "sugar", .librarySourceID = "epic", .storefrontGameID = "Sugar"});
    test::seed(library, Game{.id = "known", .title = "known", .librarySourceID = "steam", .storefrontGameID = "100",
                             .storefrontPlatforms = "windows"});
    test::seed(library, Game{.id = "unepic", .title = "unepic", .librarySourceID = "gog", .storefrontGameID = "10"});
    test::seed(library, Game{.id = "no id", .title = "no id", .librarySourceID = "steam"});
    test::seed(library, Game{.id = "emulated", .title = "emulated"});
    test::seed(library, Game{.id = "portal", .title = "portal", .librarySourceID = "steam", .storefrontGameID = "620"});

    std::vector<int> pauses;
    std::vector<int> pendingAtPause;
    bool lockFreeInPauses = true;
    // The sleeper is called between two requests on the checking thread, so it can look at the
    // count and the lock and change the library in the middle of a check.
    runPlatformChecks([&](int milliseconds) {
        pauses.push_back(milliseconds);
        pendingAtPause.push_back(platformChecksPending());
        lockFreeInPauses = lockFreeInPauses && lockIsFree();
        if (pauses.size() == 1) {
            // A second check while this one counts down does nothing.
            runPlatformChecks([](int) { ADD_FAILURE() << "the second check paused"; });
            // The GOG game goes before its answer arrives.
            StoreLock lock(library.mutex);
            // The check works on its copy and still asks GOG about this game; the answer then
            // finds no row to go to.
            EXPECT_TRUE(library.deleteGame("unepic"));
        }
    });

    EXPECT_EQ(asked(), (std::vector<std::string>{"steam 440", "gog 10", "steam 620"}));
    EXPECT_EQ(pauses, (std::vector<int>{300, 1500})) << "before the GOG and the second Steam request only";
    // The first pause comes with the GOG game and portal still waiting, the second with portal
    // alone.
    EXPECT_EQ(pendingAtPause, (std::vector<int>{2, 1}));
    EXPECT_EQ(platformChecksPending(), 0);
    EXPECT_TRUE(lockFreeInPauses);
    EXPECT_FALSE(lockHeldDuringARequest);
    StoreLock lock(library.mutex);
    EXPECT_EQ(library.findGame("tf2")->storefrontPlatforms, std::optional<std::string>("windows,linux"));
    EXPECT_EQ(library.findGame("unepic"), nullptr) << "a deleted game is not brought back";
    EXPECT_EQ(library.findGame("portal")->storefrontPlatforms, std::nullopt) << "asked again by the next check";
    EXPECT_EQ(library.findGame("known")->storefrontPlatforms, std::optional<std::string>("windows"));

    // Reopened from the file: the answer was saved.
    library.close();
    std::string error;
    ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
    EXPECT_EQ(library.findGame("tf2")->storefrontPlatforms, std::optional<std::string>("windows,linux"));
}

// Covers an empty library and one where no game qualifies: the Epic game is passed over, and the
// GOG game has an empty list, which counts as known.
TEST_F(PlatformCheck, NothingToAskKeepsTheCountAtZero) {
    const auto check = [&] {
        runPlatformChecks([](int) { ADD_FAILURE() << "paused"; });
        EXPECT_EQ(platformChecksPending(), 0);
    };
    check();  // an empty library
    test::seed(library, Game{.id = "sugar", .title = "sugar", .librarySourceID = "epic", .storefrontGameID = "Sugar"});
    test::seed(library, Game{.id = "known", .title = "known", .librarySourceID = "gog", .storefrontGameID = "10",
                             .storefrontPlatforms = ""});
    check();
    EXPECT_TRUE(web.seen().empty());
}

TEST_F(PlatformCheck, TheJobsCancelEndsTheCheckInARequestOrAPause) {
    // Five Steam games, checked with the real pauses. A cancel while a request waits on a store that
    // never answers ends the check there; so does one during the pause after the first answer.
    test::SilentServer silent;
    steamAnswers["500"] = {200, R"({"500":{"data":{"platforms":{"windows":true}}}})"};
    for (const bool duringAPause : {false, true}) {
        SCOPED_TRACE(duringAPause ? "during a pause" : "during a request");
        // Replaces the fixture's Steam address for this pass, with either the fake that answers or
        // the server that stays silent.
        test::ScopedEnvironment store = duringAPause ? web.serve("steam_store") : silent.serve("steam_store");
        for (int i = 0; i < 5; ++i) {
            const std::string id = std::to_string(500 + i);
            test::seed(library, Game{.id = id, .title = id, .librarySourceID = "steam", .storefrontGameID = id});
        }
        // Both servers live through both passes, so the requests are counted from here and not
        // from zero.
        const size_t silentBefore = silent.requests().size();
        const size_t webBefore = web.seen().size();
        test::Changes paused;
        std::atomic<int> pauses{0};
        // Declared after paused and pauses, so it is destroyed before the objects that its job
        // refers to.
        JobRunner runner({});
        const JobHandle job = runner.post([&] {
            runPlatformChecks([&](int milliseconds) {
                ++pauses;
                paused.changed();
                // Sleeps for real after signalling, so that the cancel below meets a pause of 1500
                // ms that is under way.
                sleepMilliseconds(milliseconds);
            });
        });
        // Waits until the job has reached the point in question. A cancel sent earlier could end
        // the check before its first request and prove nothing about either case.
        if (duringAPause) {
            ASSERT_TRUE(paused.waitUntil([&] { return pauses > 0; }));
        } else {
            ASSERT_TRUE(silent.waitForRequests(silentBefore + 1));
        }
        job.cancel();
        // The limit turns a cancel that does not work into a failure instead of a test that hangs.
        ASSERT_TRUE(job.waitFor(std::chrono::seconds(60)));
        // In the request pass the silent server sees one request and the fake none; in the pause
        // pass it is the other way round. The four remaining games are never asked about.
        EXPECT_EQ(silent.requests().size(), silentBefore + (duringAPause ? 0 : 1)) << "nothing asked after the cancel";
        EXPECT_EQ(web.seen().size(), webBefore + (duringAPause ? 1 : 0));
        EXPECT_EQ(pauses, duringAPause ? 1 : 0);
        EXPECT_EQ(platformChecksPending(), 0);
        StoreLock lock(library.mutex);
        // An answer is saved before the pause that follows it, so the cancel in the pause does not
        // lose it.
        EXPECT_EQ(library.findGame("500")->storefrontPlatforms,
                  duringAPause ? std::optional<std::string>("windows") : std::nullopt);
        for (int i = 1; i < 5; ++i) {
            EXPECT_EQ(library.findGame(std::to_string(500 + i))->storefrontPlatforms, std::nullopt) << i;
        }
        // The next pass seeds the same ids again and needs them without a list.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(library.deleteGame(std::to_string(500 + i)));
    }
}

TEST_F(PlatformCheck, WhatTheStoresAnswer) {
    struct Case {
        Storefront store;
        std::string id;
        Answer answer;
        // Here nullopt means the store did not say, and an empty string means it named none of the
        // systems.
        std::optional<std::string> platforms;
        bool asks = true;
    };
    // Small differences decide between the two: GOG without the member gives an empty list, but
    // with null in it gives none; Steam with empty data gives an empty list, but without data or
    // with an array for it gives none. An answer under another app id does not count. The last
    // three cases must fail before any request goes out.
    const Case cases[] = {
        {Storefront::GOG, "1", {200, R"({"content_system_compatibility":{"windows":true,"osx":true}})"}, "windows,mac"},
        {Storefront::GOG, "2", {200, R"({"title":"no systems"})"}, ""},
        {Storefront::GOG, "3", {200, R"({"content_system_compatibility":{"linux":1}})"}, std::nullopt},
        {Storefront::GOG, "4", {200, R"({"content_system_compatibility":null})"}, std::nullopt},
        {Storefront::GOG, "5", {500, "{}"}, std::nullopt},
        {Storefront::Steam, "10", {200, R"({"10":{"data":{"platforms":{"mac":true}}}})"}, "mac"},
        {Storefront::Steam, "11", {200, R"({"11":{"data":{}}})"}, ""},
        {Storefront::Steam, "12", {200, R"({"12":{"data":{"platforms":{"windows":true,"linux":"yes"}}}})"},
         std::nullopt},
        {Storefront::Steam, "13", {200, R"({"13":{"success":false}})"}, std::nullopt},
        {Storefront::Steam, "14", {200, R"({"99":{"data":{"platforms":{"windows":true}}}})"}, std::nullopt},
        {Storefront::Steam, "15", {200, R"({"15":{"data":[]}})"}, std::nullopt},
        {Storefront::Steam, "16", {200, "[]"}, std::nullopt},
        {Storefront::Steam, "440&cc=us", {}, std::nullopt, false},
        {Storefront::GOG, "../10", {}, std::nullopt, false},
        {Storefront::Epic, "1", {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        (c.store == Storefront::GOG ? gogAnswers : steamAnswers)[c.id] = c.answer;
    }
    for (const Case& c : cases) {
        const size_t before = web.seen().size();
        EXPECT_EQ(fetchPlatforms(c.store, c.id), c.platforms) << c.id;
        // Exactly one request per case, also for the answer with status 500, so a failed request
        // is not repeated.
        EXPECT_EQ(web.seen().size(), before + (c.asks ? 1 : 0)) << c.id;
    }
}

}  // namespace
}  // namespace qn::storefronts
