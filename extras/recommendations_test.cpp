/*
 * Checks how documents are accepted, how the sources override each other and when the remote list
 * is fetched. All tests but the one for refreshDue share a fixture that resets the process-wide
 * state, the cache file and the two settings, which would otherwise carry over to the next test.
 * Results are read back from the state under its lock. The fetch tests use a fake web service, and
 * the refresh test waits for the job runner before it looks at the outcome.
 */
#include "extras/recommendations.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/fake_web_service.h"
#include "extras/recommendation_actions.h"
#include "extras/recommendations_state.h"
#include "foundation/ids.h"
#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/settings.h"

namespace qn::recs {
namespace {

using nlohmann::json;

// Reads the loaded entries in document order, not the state's shown list.
std::vector<std::string> shownIds() {
    const auto locked = state().lock();
    State& s = *locked;
    std::vector<std::string> ids;
    for (const Recommendation& entry : s.entries) ids.push_back(entry.id);
    return ids;
}

Recommendation entryWithId(const std::string& id) {
    const auto locked = state().lock();
    State& s = *locked;
    for (const Recommendation& entry : s.entries) {
        if (entry.id == id) return entry;
    }
    ADD_FAILURE() << "no entry " << id;
    return {};
}

std::string remoteUrl() {
    const auto locked = state().lock();
    State& s = *locked;
    return s.remoteUrl;
}

class Recommendations : public ::testing::Test {
protected:
    // refreshStarted must be reset too, or a check made in one test would block the fetch in
    // another. titleKeys may stay, since a key depends only on its title.
    void SetUp() override {
        {
            const auto locked = state().lock();
            State& s = *locked;
            s.entries.clear();
            s.affiliate.clear();
            s.remoteUrl.clear();
            s.refreshStarted = false;
            s.shown.clear();
        }
        std::remove(cachePath().c_str());
        for (const char* key : {"Library.Recommendations.FetchedAt", "Library.Recommendations.RemoteUrl"}) {
            Settings::instance().remove(key);
        }
    }

    // A document with one valid entry per id.
    static std::string document(const std::vector<std::string>& ids, const std::string& remote = "") {
        json doc = {{"games", json::array()}};
        for (const std::string& id : ids) doc["games"].push_back({{"id", id}, {"title", id}, {"url", "https://s/" + id}});
        if (!remote.empty()) doc["remoteUrl"] = remote;
        return doc.dump();
    }
};

TEST_F(Recommendations, DocumentsAreAcceptedWholeOrNotAtAll) {
    struct Case {
        std::string bytes;
        bool accepted;
        std::vector<std::string> ids;  // the entries afterwards
    };
    const std::vector<std::string> before = {"before"};
    // Where the expected ids are those of "before", the document was refused. A wrong type in
    // title or cover costs the whole document, even with a valid entry beside it, while an entry
    // with an empty id is skipped before its numeric store is read. An object under "games" yields
    // a before z because the library sorts keys, and two entries with the same id both stay.
    // Trailing text, comments and bytes that are not UTF-8 are refused, but a byte order mark is
    // accepted.
    const Case cases[] = {
        {document({"one"}), true, {"one"}},
        {"\xEF\xBB\xBF" + document({"bom"}) + " \n", true, {"bom"}},
        {R"({"games": [{"title": "t", "url": "u"}, {"id": "", "title": "t", "url": "u", "store": 7}]})", false, before},
        {R"({"games": [{"id": "a", "title": 5, "url": "u"}, {"id": "b", "title": "t", "url": "u"}]})", false, before},
        {R"({"games": [{"id": "a", "title": "t", "url": "u", "cover": null}]})", false, before},
        {R"({"games": [{"id": "", "title": "t", "url": "u", "store": 7}, {"id": "b", "title": "t", "url": "u"}]})", true,
         {"b"}},
        {R"({"games": {"z": {"id": "z", "title": "t", "url": "u"}, "a": {"id": "a", "title": "t", "url": "u"}}})", true,
         {"a", "z"}},
        {R"({"games": [{"id": "d", "title": "t", "url": "u"}, 5, {"id": "d", "title": "t", "url": "u"}]})", true,
         {"d", "d"}},
        {R"({"games": null})", false, before},
        {R"({"games": []})", false, before},
        {R"({"version": 1})", false, before},
        {R"([{"id": "a", "title": "t", "url": "u"}])", false, before},
        {document({"x"}) + " trailing", false, before},
        {"// note\n" + document({"x"}), false, before},
        {"", false, before},
        {"{\"games\": [{\"id\": \"\xC3\x28\", \"title\": \"t\", \"url\": \"u\"}]}", false, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Starting each case from a known list shows that a refusal keeps the old data and not
        // what the previous case left.
        ASSERT_TRUE(parseFile(document({"before"})));
        EXPECT_EQ(parseFile(c.bytes), c.accepted);
        EXPECT_EQ(shownIds(), c.ids);
    }
}

TEST_F(Recommendations, EntryFieldsTheirDefaultsAndWhatIsDropped) {
    // The wrong types here are the tolerated ones: non-text array elements are dropped, a text in
    // place of the tags array gives no tags, and a steamAppId written as 367520.0 or as text stays
    // unset.
    ASSERT_TRUE(parseFile(R"({"games": [
        {"id": "full", "title": "Full", "url": "https://s/full", "store": "humble", "steamAppId": 367520,
         "cover": "https://img/c.png", "tags": ["a", 1, "b"], "similarTo": ["X", null], "blurb": "Fun."},
        {"id": "float", "title": "t", "url": "u", "steamAppId": 367520.0, "cover": "file:///etc/passwd"},
        {"id": "text", "title": "t", "url": "u", "steamAppId": "367520", "cover": "/home/me/cover.png", "tags": "a"}
    ]})"));
    const Recommendation full = entryWithId("full");
    EXPECT_EQ(full.store, "humble");
    EXPECT_EQ(full.steamAppId, 367520);
    EXPECT_EQ(full.cover, "https://img/c.png");
    EXPECT_EQ(full.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(full.similarTo, std::vector<std::string>{"X"});
    EXPECT_EQ(full.blurb, "Fun.");
    for (const char* id : {"float", "text"}) {
        const Recommendation entry = entryWithId(id);
        EXPECT_EQ(entry.store, "gog");
        EXPECT_EQ(entry.steamAppId, std::nullopt) << id;
        EXPECT_EQ(entry.cover, "") << "a cover that is not a web address would be read as a local file";
        EXPECT_TRUE(entry.tags.empty());
    }
}

TEST_F(Recommendations, TheRemoteAddressAndTemplatesComeWithEachAcceptedDocument) {
    ASSERT_TRUE(parseFile(R"({"remoteUrl": "https://a/list.json", "affiliate": {"gmg": "https://g?u={url}", "x": 5},
                             "games": [{"id": "a", "title": "t", "url": "https://s/a", "store": "gmg"}]})"));
    EXPECT_EQ(remoteUrl(), "https://a/list.json");
    EXPECT_TRUE(hasAffiliateLink(entryWithId("a")));
    // The address is kept because 5 is not a text, but the templates are replaced by an empty map,
    // so the same entry loses its affiliate link.
    ASSERT_TRUE(parseFile(R"({"remoteUrl": 5, "games": [{"id": "a", "title": "t", "url": "https://s/a", "store": "gmg"}]})"));
    EXPECT_EQ(remoteUrl(), "https://a/list.json") << "only a text replaces the address";
    EXPECT_FALSE(hasAffiliateLink(entryWithId("a"))) << "a document without templates has none";
    EXPECT_FALSE(parseFile(R"({"remoteUrl": "https://b/", "games": []})"));
    EXPECT_EQ(remoteUrl(), "https://a/list.json") << "a rejected document changes nothing";
}

TEST_F(Recommendations, TheSeedThenTheCache) {
    Settings::instance().set("Library.Recommendations.RemoteUrl", " https://lists.example/recs.json ");
    load();
    const std::vector<std::string> ids = shownIds();
    // The count and the values below are tied to the built-in list and have to change with it. The
    // ids serve again as the expected result for unusable caches.
    ASSERT_EQ(ids.size(), 23u);
    EXPECT_EQ(ids[0], "hollow-knight");
    EXPECT_EQ(remoteUrl(), "https://lists.example/recs.json") << "the seed names no remote list of its own";
    struct Row {
        const char* id;
        const char* title;
        int32_t steamAppId;
        std::vector<std::string> tags;
    };
    const Row rows[] = {
        {"hollow-knight", "Hollow Knight", 367520, {"metroidvania", "action", "platformer"}},
        {"witcher-3", "The Witcher 3: Wild Hunt - Game of the Year Edition", 292030, {"rpg", "open world", "fantasy"}},
        {"fallout-new-vegas", "Fallout: New Vegas Ultimate Edition", 22380, {"rpg", "open world", "post-apocalyptic"}},
    };
    for (const Row& row : rows) {
        const Recommendation entry = entryWithId(row.id);
        EXPECT_EQ(entry.title, row.title);
        EXPECT_EQ(entry.steamAppId, row.steamAppId);
        EXPECT_EQ(entry.tags, row.tags);
    }
    EXPECT_EQ(entryWithId("hollow-knight").similarTo.at(2), "Metroid Fusion");
    EXPECT_EQ(entryWithId("hollow-knight").blurb, "Hand-drawn metroidvania through a ruined kingdom of bugs.");
    {
        const auto locked = state().lock();
        State& s = *locked;
        EXPECT_EQ(s.affiliate, (std::map<std::string, std::string>{{"gog", ""}}));
        // Holds for each seed entry, so a new one needs a Steam id, two or three tags, two to six
        // similar titles and a blurb, and must carry no cover.
        for (const Recommendation& entry : s.entries) {
            EXPECT_EQ(entry.store, "gog");
            EXPECT_TRUE(entry.steamAppId) << entry.id;
            EXPECT_EQ(entry.cover, "");
            EXPECT_GE(entry.tags.size(), 2u);
            EXPECT_LE(entry.tags.size(), 3u);
            EXPECT_GE(entry.similarTo.size(), 2u);
            EXPECT_LE(entry.similarTo.size(), 6u);
            EXPECT_FALSE(entry.blurb.empty());
        }
    }
    EXPECT_EQ(linkFor(entryWithId("witcher-3")), entryWithId("witcher-3").url) << "GOG links stay plain";
    EXPECT_FALSE(hasAffiliateLink(entryWithId("witcher-3")));

    struct Cache {
        std::string bytes;
        std::vector<std::string> ids;
        std::string remote;
    };
    // A cached list without an address leaves the configured one, and one with an address
    // overrides it. A broken or empty file leaves what the seed supplied.
    const Cache caches[] = {
        {document({"cached"}), {"cached"}, "https://lists.example/recs.json"},
        {document({"moved"}, "https://elsewhere/recs.json"), {"moved"}, "https://elsewhere/recs.json"},
        {"{broken", ids, "https://lists.example/recs.json"},
        {"", ids, "https://lists.example/recs.json"},
    };
    for (const Cache& c : caches) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(writeFileAtomic(cachePath(), c.bytes));
        // Each load starts again from the setting and the seed, which is why the address and
        // entries of the "moved" case do not show up in the next.
        load();
        EXPECT_EQ(shownIds(), c.ids);
        EXPECT_EQ(remoteUrl(), c.remote);
    }
}

TEST(RecommendationsRefresh, DueOnceTheLastFetchIsADayOld) {
    const double now = 1700000000.0;
    struct Case {
        double fetchedAt;
        bool due;
    };
    // A stamp of 0, the default when nothing was fetched, is long overdue. The limit itself counts
    // as due: an age of 86400 seconds gives true, 86399.5 gives false. A stamp an hour ahead gives
    // an age of -3600 and is not due.
    const Case cases[] = {
        {0.0, true},
        {now - 86400.0, true},
        {now - 86399.5, false},
        {now, false},
        {now + 3600.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(refreshDue(c.fetchedAt, now), c.due) << c.fetchedAt;
    EXPECT_FALSE(refreshDue(now + 3600.0, now + 3600.0 + 86399.0)) << "a time stamp from the future waits a day past it";
    EXPECT_TRUE(refreshDue(now + 3600.0, now + 3600.0 + 86400.0));
}

TEST_F(Recommendations, AnAcceptedRemoteListIsCachedByteForByteAndStamped) {
    test::FakeWebService service;
    // The line breaks around the document would be lost if the parsed JSON were written back, so
    // the comparison below proves that the raw body is stored.
    const std::string body = "\n" + document({"remote-a", "remote-b"}) + "\n";
    service.reply("/recs.json", test::jsonReply(body));
    ASSERT_TRUE(parseFile(document({"seed"})));
    const double before = nowSeconds();
    fetchRemote(service.url("/recs.json"));
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"remote-a", "remote-b"}));
    std::string cached;
    ASSERT_TRUE(readFile(cachePath(), cached));
    EXPECT_EQ(cached, body);
    EXPECT_GE(Settings::instance().getDouble("Library.Recommendations.FetchedAt", 0.0), before);
}

TEST_F(Recommendations, ARemoteListThatIsNotAcceptedChangesNothing) {
    test::FakeWebService service;
    // The blurb alone has 3 << 20 = 3145728 bytes, more than the 2097152 that fetchRemote allows
    // for a body.
    std::string huge = json({{"games", {{{"id", "big"}, {"title", "t"}, {"url", "u"}, {"blurb", std::string(3 << 20, 'x')}}}}}).dump();
    struct Case {
        int status;
        std::string body;
        const char* type;
    };
    // The 500 answer carries a valid document, so its status alone must refuse it; the HTML page
    // and the empty list come with 200 and have to be stopped by parseFile.
    const Case cases[] = {
        {304, "", "application/json"},
        {500, document({"error"}), "application/json"},
        {200, "<html><body>Maintenance</body></html>", "text/html"},
        {200, huge, "application/json"},
        {200, R"({"games": []})", "application/json"},
    };
    ASSERT_TRUE(parseFile(document({"seed"})));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
        test::Reply reply = test::bytesReply(c.body, c.type);
        reply.status = c.status;
        service.reply("/recs.json", reply);
        fetchRemote(service.url("/recs.json"));
        EXPECT_EQ(shownIds(), std::vector<std::string>{"seed"});
        EXPECT_FALSE(fileExists(cachePath()));
        EXPECT_FALSE(Settings::instance().has("Library.Recommendations.FetchedAt"));
    }
    fetchRemote("http://127.0.0.1:1/recs.json");
    EXPECT_EQ(shownIds(), std::vector<std::string>{"seed"});
}

TEST_F(Recommendations, RefreshFetchesOncePerRunOnlyWithAnAddressAndWhenDue) {
    // The setting was cleared and the seed names no address, so remoteUrl is empty and the check
    // returns before setting its flag.
    load();
    refreshIfNeeded();
    {
        const auto locked = state().lock();
        State& s = *locked;
        EXPECT_FALSE(s.refreshStarted) << "no address: nothing is asked, and a later check may still run";
    }

    test::FakeWebService service;
    service.reply("/recs.json", test::jsonReply(document({"fresh"})));
    // The hour-old stamp set next is not due, yet the check still sets refreshStarted. A fetch
    // would show up as a request for this path.
    Settings::instance().set("Library.Recommendations.RemoteUrl", service.url("/not-due.json"));
    Settings::instance().set("Library.Recommendations.FetchedAt", nowSeconds() - 3600.0);
    load();
    refreshIfNeeded();

    Settings::instance().set("Library.Recommendations.RemoteUrl", service.url("/recs.json"));
    Settings::instance().remove("Library.Recommendations.FetchedAt");
    // load changes the address but does not reset refreshStarted, so the call after it stops there
    // although a fetch would now be due.
    load();
    refreshIfNeeded();  // the check of this run was made already
    {
        const auto locked = state().lock();
        State& s = *locked;
        s.refreshStarted = false;  // as in the next run of the program
    }
    refreshIfNeeded();
    refreshIfNeeded();
    // The fetch runs as a job; without the wait the checks below would race with it.
    ASSERT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)));
    ASSERT_TRUE(Settings::instance().has("Library.Recommendations.FetchedAt"));
    EXPECT_EQ(shownIds(), std::vector<std::string>{"fresh"});
    const auto seen = service.requests();
    // A single request proves that none of the earlier calls reached the service.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/recs.json");
}

}  // namespace
}  // namespace qn::recs
