// The refresh of the maker's apps against a loopback stand-in of the maker's site and of Google
// Play, the cache file and the display order.
#include "extras/support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extras/test_support/support_testing.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "testing/scoped_environment.h"

namespace qn::support {
namespace {

using test::FakeMakerSite;

// Spelled out here and not taken from the code under test, so that a changed header fails the
// test.
constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36";

// One comparison of the result checks which apps are there, how many and in what order.
std::vector<std::string> titles(const std::vector<App>& apps) {
    std::vector<std::string> list;
    for (const App& app : apps) list.push_back(app.title);
    return list;
}

// Takes the lock because a refresh works in the background and may be writing the error; the copy
// lets the lock end with the call.
std::string errorText() {
    MutexLock lock(state().mutex);
    return state().error;
}

// The result of readFile is not looked at, so this does not tell a missing file from an empty one;
// a test that needs the difference asks fileExists.
std::string cacheBytes() {
    std::string bytes;
    readFile(cachePath(), bytes);
    return bytes;
}

// The support state, the settings and the cache file outlive a single test, so each test here
// starts and ends with a reset. The usual shape is to script the site, call refresh, wait for
// supportRefreshDone and only then look at the apps, the error and the cache.
class SupportRefresh : public ::testing::Test {
protected:
    // Runs after the members are built, so the locale and the site are in place before the reset.
    void SetUp() override {
        test::resetSupportState();
        Settings::instance().set("Support.CompanionPlayId", "com.prentil.companion");
    }
    // Runs before the members are destroyed, so the site is still there while the state is reset.
    void TearDown() override {
        test::resetSupportState();
        Settings::instance().remove("Support.CompanionPlayId");
    }

    // The maker's page of the main test: every kind of card link, the system itself and the
    // companion app.
    void scriptSite() {
        const std::string base = site.service.baseUrl();
        // The links cover a direct store link, relative forms with ./, // and no prefix, and an
        // absolute address on the site. Quarn Tools must stay in the list: a title that merely
        // begins with the system's name is no reason to skip a card.
        site.homePage(FakeMakerSite::card("QUARN", "The launcher.", FakeMakerSite::playLink("com.prentil.quarn")) +
                      FakeMakerSite::card("Companion", "The phone app.", "./companion") +
                      FakeMakerSite::card("Tiles", "Match tiles.", FakeMakerSite::playLink("com.prentil.tiles")) +
                      FakeMakerSite::card("Notes", "Write notes.", "//notes") +
                      FakeMakerSite::card("Clock", "Tell the time.", "clock") +
                      FakeMakerSite::card("Quarn Tools", "More tools.", base + "/tools") +
                      FakeMakerSite::card("Empty", "No store.", "./nothing/"));
        // The card's own link names no store, so the companion app can be recognised only after
        // this page has been read.
        site.service.reply("/companion", test::htmlReply(FakeMakerSite::playLink("com.prentil.companion")));
        site.service.reply("/notes", test::htmlReply("<a href=\"" + FakeMakerSite::playLink("com.prentil.notes") +
                                          "\"></a><a href=\"https://apps.apple.com/app/notes/id111\"></a>"));
        site.service.reply("/clock", test::htmlReply("<a href=\"https://apps.apple.com/us/app/clock/id222\">"));
        site.service.reply("/tools", test::htmlReply(FakeMakerSite::playLink("com.prentil.tools")));
        site.service.reply("/nothing/", test::htmlReply("<p>Coming soon</p>"));
        // Only two listings are scripted. Quarn Tools has a Play id but no listing page, which is
        // the case of an app that stays in the list without a listing.
        site.listing("com.prentil.tiles", test::listingPage("Tiles", base + "/icon/tiles.png", "Tile summary",
                                                            {base + "/s/1.png", base + "/s/2.png"}, "4.5", "Prentil"));
        site.listing("com.prentil.notes", test::listingPage("Notes", base + "/icon/notes.png", "Note summary", {}));
    }

    // LC_ALL takes precedence over the other locale variables, so the language and country in the
    // requests do not depend on the machine.
    test::ScopedEnvironment locale{"LC_ALL", "de_DE.UTF-8"};
    FakeMakerSite site;
};

TEST_F(SupportRefresh, ReadsCardsLinkPagesAndListingsAndWritesTheCache) {
    scriptSite();
    refresh();
    // refresh returns while the work goes on, so the results may be read only after this wait.
    ASSERT_TRUE(test::supportRefreshDone());
    const std::vector<App> apps = test::supportApps();
    EXPECT_EQ(titles(apps), (std::vector<std::string>{"Tiles", "Notes", "Clock", "Quarn Tools", "Empty"}));
    EXPECT_EQ(errorText(), "");

    // Link pages only for cards whose link names no store; relative links below the home page.
    for (const char* path : {"/companion", "/notes", "/clock", "/tools", "/nothing/"}) {
        EXPECT_EQ(site.service.requests(path).size(), 1u) << path;
    }
    std::vector<std::string> listed;
    for (const test::RecordedRequest& request : site.service.requests("/store/apps/details")) {
        listed.push_back(request.param("id"));
        // de_DE.UTF-8 from the fixture splits into hl=de and gl=DE; the character set is dropped.
        EXPECT_EQ(request.param("hl"), "de");
        EXPECT_EQ(request.param("gl"), "DE");
    }
    // In card order. Clock and Empty have no Play id to ask for, and the system and the companion
    // app are dropped before a listing is requested.
    EXPECT_EQ(listed, (std::vector<std::string>{"com.prentil.tiles", "com.prentil.notes", "com.prentil.tools"}));
    for (const test::RecordedRequest& request : site.service.requests()) {
        const auto agent = request.headers.find("User-Agent");
        // Has to be an ASSERT: the next line dereferences the iterator.
        ASSERT_NE(agent, request.headers.end()) << request.target;
        EXPECT_EQ(agent->second, kBrowserAgent) << request.target;
    }

    // Guards the indexes below; the title comparison above reports a difference but lets the test
    // go on.
    ASSERT_EQ(apps.size(), 5u);
    EXPECT_EQ(apps[1].playId, "com.prentil.notes");
    EXPECT_EQ(apps[1].appStoreId, "111");
    EXPECT_TRUE(apps[1].hasListing);
    EXPECT_EQ(apps[2].appStoreId, "222");
    EXPECT_FALSE(apps[2].hasListing) << "no Play id, no listing";
    EXPECT_FALSE(apps[3].hasListing) << "the listing page is missing";

    const std::string base = site.service.baseUrl();
    // Compared byte for byte: compact JSON with the keys in alphabetical order. An app without a
    // listing has no listing key at all, and a listing without a rating stores -1.0.
    const std::string expected =
        R"([{"appStoreId":"","blurb":"Match tiles.","listing":{"description":"About Tiles.\nSecond line.",)"
        R"("developer":"Prentil","icon":")" + base + R"(/icon/tiles.png","name":"Tiles","rating":4.5,)"
        R"("screenshots":[")" + base + R"(/s/1.png",")" + base + R"(/s/2.png"],"summary":"Tile summary"},)"
        R"("playId":"com.prentil.tiles","title":"Tiles"},)"
        R"({"appStoreId":"111","blurb":"Write notes.","listing":{"description":"About Notes.\nSecond line.",)"
        R"("developer":"","icon":")" + base + R"(/icon/notes.png","name":"Notes","rating":-1.0,"screenshots":[],)"
        R"("summary":"Note summary"},"playId":"com.prentil.notes","title":"Notes"},)"
        R"({"appStoreId":"222","blurb":"Tell the time.","playId":"","title":"Clock"},)"
        R"({"appStoreId":"","blurb":"More tools.","playId":"com.prentil.tools","title":"Quarn Tools"},)"
        R"({"appStoreId":"","blurb":"No store.","playId":"","title":"Empty"}])";
    EXPECT_EQ(cacheBytes(), expected);

    std::vector<App> cached;
    // Writing the loaded list again must give the same bytes, so neither direction may lose or
    // alter a field.
    loadCache(cached);
    EXPECT_EQ(cacheText(cached), expected) << "the cache reads back to the same list";
}

TEST_F(SupportRefresh, PagesThatFailLaterKeepWhatThePreviousListKnew) {
    scriptSite();
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    // From here each source fails in its own way: a server error and a missing page for the link
    // pages, a listing that is gone and a listing without a name.
    site.service.reply("/notes", test::htmlReply("", 500));
    site.service.reply("/clock", test::htmlReply("", 404));
    site.listing("com.prentil.tiles", "");
    site.listing("com.prentil.notes", "<html>a page without a name</html>");
    // Without this the count at the end would include the requests of the first run.
    site.service.forgetRequests();
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    const std::vector<App> apps = test::supportApps();
    ASSERT_EQ(titles(apps), (std::vector<std::string>{"Tiles", "Notes", "Clock", "Quarn Tools", "Empty"}));
    EXPECT_EQ(apps[1].playId, "com.prentil.notes") << "the link page is down: the previous ids";
    EXPECT_EQ(apps[1].appStoreId, "111");
    EXPECT_EQ(apps[2].appStoreId, "222");
    ASSERT_TRUE(apps[0].hasListing) << "the listing is down: the previous listing";
    EXPECT_EQ(apps[0].listing.screenshots.size(), 2u);
    ASSERT_TRUE(apps[1].hasListing) << "a listing without a name: the previous listing";
    EXPECT_EQ(apps[1].listing.summary, "Note summary");
    // Tiles, Notes and Quarn Tools. Notes is among them although its link page failed: the id kept
    // from the previous list is enough to ask for the listing again.
    EXPECT_EQ(site.service.requests("/store/apps/details").size(), 3u);
}

TEST_F(SupportRefresh, AnUnreachableSiteKeepsTheCachedAppsOrSaysSo) {
    scriptSite();
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    const std::string cached = cacheBytes();
    ASSERT_FALSE(cached.empty());
    {
        // Only the list in memory is emptied; the cache file stays, so the next refresh has to
        // bring the apps back from it.
        MutexLock lock(state().mutex);
        state().apps.clear();  // as at the start of a new run
    }
    std::string deadSite;
    {
        // The service ends with this block, which leaves an address that is well formed but has
        // nothing answering behind it.
        test::FakeWebService gone;
        deadSite = gone.baseUrl();
    }
    Settings::instance().set("Support.SiteUrl", deadSite);
    refresh();
    // Checked before the wait on purpose: refresh has to fill the list from the cache before it
    // returns.
    EXPECT_EQ(test::supportApps().size(), 5u) << "the cache shows at once, while the refresh runs";
    ASSERT_TRUE(test::supportRefreshDone());
    EXPECT_EQ(test::supportApps().size(), 5u);
    // With apps to show, a failed refresh stays silent; the error text is for the case below,
    // where there is nothing to fall back on.
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(cacheBytes(), cached) << "a failed refresh leaves the cache alone";

    // Now neither the list nor the cache file may be left, so the same failure has to become
    // visible.
    test::resetSupportState();
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    EXPECT_TRUE(test::supportApps().empty());
    // The text names the host without its port.
    EXPECT_EQ(errorText(), "Couldn't reach 127.0.0.1. Check the connection and try again.");
    EXPECT_FALSE(fileExists(cachePath()));
}

TEST_F(SupportRefresh, ARefreshWhileOneRunsDoesNothing) {
    scriptSite();
    test::Reply held = test::htmlReply("<html></html>");
    // Keeps the home page request unanswered until release, so the first refresh is certain to be
    // still running when the second call comes.
    held.hold = true;
    site.service.reply("/", held);
    refresh();
    ASSERT_TRUE(site.service.waitForRequests("/", 1));
    refresh();
    {
        MutexLock lock(state().mutex);
        EXPECT_TRUE(state().refreshing);
    }
    // Must come before the wait below: the held request keeps the run from finishing.
    site.service.release();
    ASSERT_TRUE(test::supportRefreshDone());
    // Had the second call started or queued a run of its own, the home page would have been asked
    // for twice.
    EXPECT_EQ(site.service.requests("/").size(), 1u);
    EXPECT_EQ(errorText(), "Couldn't reach 127.0.0.1. Check the connection and try again.") << "a page without cards";
}

TEST_F(SupportRefresh, WithoutASiteNothingIsAsked) {
    scriptSite();
    Settings::instance().remove("Support.SiteUrl");
    refresh();
    {
        // No wait is needed here: with no site set, refresh must return without having started
        // anything.
        MutexLock lock(state().mutex);
        EXPECT_FALSE(state().refreshing);
        EXPECT_EQ(state().error, "");
    }
    EXPECT_TRUE(site.service.requests().empty());
}

// Counterpart of the page without cards above, which does count as unreachable. Here cards were
// found and then all skipped, so the empty list is a valid result and is written to the cache as
// such.
TEST_F(SupportRefresh, OnlySkippedCardsGiveAnEmptyListWithoutAnError) {
    site.homePage(FakeMakerSite::card("Quarn", "", FakeMakerSite::playLink("com.prentil.quarn")) +
                  FakeMakerSite::card("Companion", "", FakeMakerSite::playLink("com.prentil.companion")));
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    EXPECT_TRUE(test::supportApps().empty());
    EXPECT_EQ(errorText(), "") << "the site answered: there is nothing to show, not a connection problem";
    EXPECT_EQ(cacheBytes(), "[]");
    EXPECT_TRUE(site.service.requests("/store/apps/details").empty());
}

TEST_F(SupportRefresh, AnEmptyCompanionIdSkipsNothing) {
    // Clock and Empty have an empty Play id. If an unset companion id were compared with theirs,
    // both would count as the companion app and vanish.
    Settings::instance().remove("Support.CompanionPlayId");
    site.homePage(FakeMakerSite::card("Clock", "", "https://apps.apple.com/app/id1") +
                  FakeMakerSite::card("Empty", "", "./nothing"));
    site.service.reply("/nothing", test::htmlReply("no store"));
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    EXPECT_EQ(titles(test::supportApps()), (std::vector<std::string>{"Clock", "Empty"}));
}

TEST_F(SupportRefresh, TextThatIsNotUtf8IsShownButNotCached) {
    // Puts known bytes in place, so that a cache left alone can be told from one written anew.
    writeFileAtomic(cachePath(), "[]");
    site.homePage(FakeMakerSite::card("Tiles", "", FakeMakerSite::playLink("com.prentil.tiles")));
    site.listing("com.prentil.tiles", test::listingPage("Tiles", "", "Bad \xFF byte", {}));
    {
        MutexLock lock(state().mutex);
        // An older app in memory shows that the new list replaces it even though the list cannot
        // be saved.
        state().apps = {App{"Old", "", "", "", false, {}}};
    }
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    const std::vector<App> apps = test::supportApps();
    ASSERT_EQ(titles(apps), std::vector<std::string>{"Tiles"});
    EXPECT_EQ(apps[0].listing.summary, "Bad \xFF byte");
    // JSON text has to be UTF-8, so a summary with a lone 0xFF byte cannot be stored and the
    // earlier file stays. This is not reported as an error either.
    EXPECT_EQ(cacheBytes(), "[]");
    EXPECT_EQ(errorText(), "");
}

TEST_F(SupportRefresh, APageAboveTheLimitIsNotRead) {
    std::string cards = FakeMakerSite::card("Tiles", "", FakeMakerSite::playLink("com.prentil.tiles"));
    // The blanks alone reach the limit, so the card's markup takes the page over it. The card
    // stands first, so a reader that merely cut the page at the limit would still find it and fail
    // the test.
    site.homePage(cards + std::string(kMaxPageBytes, ' '));
    refresh();
    ASSERT_TRUE(test::supportRefreshDone());
    EXPECT_TRUE(test::supportApps().empty());
    EXPECT_EQ(errorText(), "Couldn't reach 127.0.0.1. Check the connection and try again.");
}

TEST(SupportLinks, RelativeLinksResolveBelowTheHomePage) {
    struct Case {
        const char* link;
        const char* url;
    };
    // One leading ./ is removed and then every leading slash, so .//a becomes a while ././a keeps
    // its second ./ part. Only http and https count as absolute: the ftp address is appended like
    // a relative path, and an empty link gives the home page itself.
    const Case cases[] = {
        {"./a", "https://m.example/a"},          {"/a", "https://m.example/a"},
        {"///a/b", "https://m.example/a/b"},     {"a", "https://m.example/a"},
        {".//a", "https://m.example/a"},         {"././a", "https://m.example/./a"},
        {"https://x.example/p", "https://x.example/p"}, {"http://x.example/p", "http://x.example/p"},
        {"ftp://x.example/p", "https://m.example/ftp://x.example/p"}, {"", "https://m.example/"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveLink("https://m.example/", c.link), c.url) << c.link;
}

TEST(SupportLinks, InstallTargetsAndListingAddresses) {
    // Unsets the overrides of the store addresses, so the comparisons below see the built-in ones
    // whatever the environment holds.
    const test::ScopedEnvironment play("QUARN_ENDPOINT_GOOGLE_PLAY", std::nullopt);
    const test::ScopedEnvironment apple("QUARN_ENDPOINT_APP_STORE", std::nullopt);
    App app;
    EXPECT_EQ(installTarget(app), "");
    app.appStoreId = "42";
    EXPECT_EQ(installTarget(app), "https://apps.apple.com/app/id42");
    app.playId = "com.a.b";
    // With both ids present the Play Store wins.
    EXPECT_EQ(installTarget(app), "https://play.google.com/store/apps/details?id=com.a.b");
    app.playId = "x&hl=zz#";  // from a damaged cache
    // The id is percent-encoded: &, = and # become %26, %3D and %23, so an id cannot add a
    // parameter or cut the address short.
    EXPECT_EQ(installTarget(app), "https://play.google.com/store/apps/details?id=x%26hl%3Dzz%23");
    EXPECT_EQ(listingUrl("com.a.b", "de", "DE"), "https://play.google.com/store/apps/details?id=com.a.b&hl=de&gl=DE");
}

TEST(SupportSettings, SiteDomainIsTheHostOfTheSite) {
    struct Case {
        const char* site;
        const char* origin;
        const char* domain;
    };
    // The origin loses surrounding blanks and the closing slash but keeps user and port. The
    // domain drops scheme, user and port as well. The bracketed address shows that the colons
    // inside it must not be taken for the start of the port.
    const Case cases[] = {
        {"https://prentil.example", "https://prentil.example", "prentil.example"},
        {" https://prentil.example/ ", "https://prentil.example", "prentil.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "127.0.0.1"},
        {"https://user@[::1]:8443/", "https://user@[::1]:8443", "[::1]"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        Settings::instance().set("Support.SiteUrl", c.site);
        EXPECT_EQ(siteOrigin(), c.origin) << c.site;
        EXPECT_EQ(siteDomain(), c.domain) << c.site;
    }
    Settings::instance().remove("Support.SiteUrl");
}

TEST(SupportLocale, LanguageAndCountryWithTheirFallbacks) {
    struct Case {
        const char* lang;
        const char* language;
        const char* country;
    };
    // C and POSIX name no language, so both fallbacks apply; fr names one without a country, so
    // only the country falls back.
    const Case cases[] = {{"de_DE.UTF-8", "de", "DE"}, {"C", "en", "US"}, {"POSIX", "en", "US"}, {"fr", "fr", "US"}};
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to be unset for the rows to
    // have an effect.
    const test::ScopedEnvironment all("LC_ALL", std::nullopt);
    const test::ScopedEnvironment messages("LC_MESSAGES", std::nullopt);
    for (const Case& c : cases) {
        const test::ScopedEnvironment lang("LANG", c.lang);
        EXPECT_EQ(localeParts(LocaleField::Language, "en"), c.language) << c.lang;
        EXPECT_EQ(localeParts(LocaleField::Country, "US"), c.country) << c.lang;
    }
    const test::ScopedEnvironment unset("LANG", std::nullopt);
    EXPECT_EQ(localeParts(LocaleField::Language, "en"), "en");
}

TEST(SupportCache, MalformedCachesKeepWhatWasReadBeforeTheFault) {
    struct Case {
        const char* file;
        std::vector<std::string> titles;
    };
    // An object without a title is skipped, but an entry of the wrong type ends the load: after 3
    // or a numeric playId, B and C are not read. An outer object is read by its values, so the
    // bare title row offers only the string A and gives nothing. Text that is cut off gives
    // nothing, not even the complete first entry.
    const Case cases[] = {
        {R"([{"title":"A"},{"title":""},{"blurb":"no title"},{"title":"B"}])", {"A", "B"}},
        {R"([{"title":"A"},3,{"title":"B"}])", {"A"}},
        {R"([{"title":"A"},{"title":"B","playId":5},{"title":"C"}])", {"A"}},
        {R"({"x":{"title":"A"},"y":{"title":"B"}})", {"A", "B"}},
        {R"({"title":"A"})", {}},
        {R"("A")", {}},
        {"null", {}},
        {R"([{"title":"A"},{"title":"B")", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        writeFileAtomic(cachePath(), c.file);
        std::vector<App> apps;
        loadCache(apps);
        EXPECT_EQ(titles(apps), c.titles) << c.file;
    }

    // Inside a listing the rules are milder for two faults: screenshots that are no strings are
    // left out one by one, and a listing that is no object just leaves B without one.
    writeFileAtomic(cachePath(), R"([{"title":"A","listing":{"name":"N","screenshots":["s1",2,"s2",null]}},)"
                                 R"({"title":"B","listing":"not an object"},{"title":"C","listing":{"rating":"x"}}])");
    // Starts with an entry, because loadCache adds to the list it is given and must not clear it.
    std::vector<App> apps{App{"Kept", "", "", "", false, {}}};
    loadCache(apps);
    ASSERT_EQ(titles(apps), (std::vector<std::string>{"Kept", "A", "B"})) << "appended; a bad rating ends the load";
    EXPECT_TRUE(apps[1].hasListing);
    // The file has no rating for this listing, so the default stays.
    EXPECT_EQ(apps[1].listing.rating, -1);
    EXPECT_EQ(apps[1].listing.screenshots, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_FALSE(apps[2].hasListing);
    removeTree(cachePath());
    loadCache(apps);
    EXPECT_EQ(apps.size(), 3u) << "no cache file: nothing changes";
}

TEST(SupportOrder, KeysAreDrawnOncePerTitleUntilCleared) {
    test::resetSupportState();
    SupportState& s = state();
    // A fixed seed makes the draws repeatable, which the last comparison relies on.
    s.rng.seed(7);
    App a{"A", "", "", "", false, {}};
    App b{"B", "", "", "", false, {}};
    const double keyA = shuffleKey(a);
    const double keyB = shuffleKey(b);
    EXPECT_GE(keyA, 0.0);
    EXPECT_LT(keyA, 1.0);
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(shuffleKey(a), keyA);
    // A copy of B with only the title changed, so the match below can come from nothing but the
    // title.
    App alsoA = b;
    alsoA.title = "A";
    EXPECT_EQ(shuffleKey(alsoA), keyA) << "apps that share a title share a key";
    // Both steps are needed: without the seed the next draw would be a new number, and without the
    // clear the stored key of B would come back with no draw at all.
    s.rng.seed(7);
    s.shuffleKeys.clear();
    EXPECT_EQ(shuffleKey(b), keyA) << "the first draw of the same generator state";
    // The state is shared by the whole process, so no drawn key is left for a later test.
    s.shuffleKeys.clear();
}

}  // namespace
}  // namespace qn::support
