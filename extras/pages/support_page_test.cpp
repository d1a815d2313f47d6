// The Support page in headless ImGui frames, with the maker's site and Google Play on a loopback
// stand-in. Buttons are clicked with the mouse where ImGui placed them.
#include "extras/pages/support_page.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/test_support/headless_mouse.h"
#include "extras/test_support/support_testing.h"
#include "testing/compiled_locale.h"
#include "testing/occurrences.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using support::App;
using test::FakeMakerSite;

// Drives the Support page through headless ImGui frames and checks the text it draws and the
// shared state it changes. Most tests script the loopback site, draw a frame to start the refresh,
// open the Apps tab with a click and settle the refresh before reading the text. The page's text
// is logged to a file in each frame and returned, while clicks find their items by rebuilding
// ImGui's IDs from window, tab and row. A frame without the page counts as leaving it, which the
// tests on caching and order rely on.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Globals, because ImGui takes the clipboard callback as a plain function pointer and a lambda
// that captures the fixture would not convert to one.
int clipboardWrites = 0;
std::string clipboard;

class SupportPage : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetSupportState();
        // A fixed seed makes the random display order the same in each run, so the comparison of
        // two orders cannot pass once and fail the next time.
        support::state().rng.seed(11);
        ImGuiIO& io = ImGui::GetIO();
        // Wide enough for both halves: the page takes 0 to 760 and the app windows start at 800.
        io.DisplaySize = ImVec2(1600.0f, 900.0f);
        io.SetClipboardTextFn = [](void*, const char* text) {
            ++clipboardWrites;
            clipboard = text;
        };
        clipboardWrites = 0;
        clipboard.clear();
    }
    void TearDown() override {
        // Lets go of replies that are still held, which happens when a test stops early on a
        // failed assertion, before the state their refresh works on is reset.
        site.service.release();
        test::resetSupportState();
        Settings::instance().remove("Support.TipUrl");
        Settings::instance().remove("Support.ProductUrl");
    }

    // One frame of the page in a window on the left; app windows are kept on the right, clear of
    // the page's buttons. Returns the text the frame drew.
    std::string frame() {
        std::string text;
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(760, 900));
            ImGui::Begin("page");
            // Into a file: ending the app window (any window that is not a child) ends logging
            // and empties ImGui's own buffer.
            std::remove(logFile.c_str());
            ImGui::LogToFile(-1, logFile.c_str());
            drawSupportPage();
            // Logging is already over here when the page drew an app window, as explained above.
            if (GImGui->LogEnabled) ImGui::LogFinish();
            ImGui::End();
            readFile(logFile, text);
            for (ImGuiWindow* window : GImGui->Windows) {
                // Searching backwards from position 0 can match at the start alone, so this is a
                // prefix test. The move comes after the page has drawn, when a window opened in
                // this frame already exists.
                if (std::string(window->Name).rfind("Support - ", 0) == 0) {
                    ImGui::SetWindowPos(window, ImVec2(800, 0), ImGuiCond_Always);
                }
            }
        });
        return text;
    }

    // Frames until the refresh is over; the text of the last.
    std::string settle() {
        // A refresh that does not finish fails the test here but still yields a frame, so the
        // caller's own checks can print the text.
        EXPECT_TRUE(test::supportRefreshDone());
        return frame();
    }

    ImGuiWindow* pageWindow() { return ImGui::FindWindowByName("page"); }
    // ImGui hashes a label with the ID of its enclosing scope as the seed. The chain is window,
    // tab bar, tab, then the items in the tab, so a renamed label or an added scope in the page
    // changes the IDs the tests have to build.
    ImGuiID tabBarId() { return ImHashStr("support", 0, pageWindow()->ID); }
    ImGuiID tabId(const std::string& label) { return ImHashStr(label.c_str(), 0, tabBarId()); }
    ImGuiID appItemId(int position, const char* label) {
        // An integer scope is hashed from the bytes of an int, so position has to stay an int. It
        // is the place in the displayed order, not the index in the shared list.
        const ImGuiID row = ImHashData(&position, sizeof position, tabId("Apps"));
        return ImHashStr(label, 0, row);
    }
    ImGuiWindow* stripOf(const std::string& title) {
        // ImGui names a child window after its parent, a slash, its own name, an underscore and
        // its ID. With the underscore in the search text, "Tile" does not find the strip of
        // "Tiles". The result is null when no such strip has been drawn.
        const std::string part = "/shots" + title + "_";
        for (ImGuiWindow* window : GImGui->Windows) {
            if (std::string(window->Name).find(part) != std::string::npos) return window;
        }
        return nullptr;
    }
    ImGuiWindow* appWindow(const std::string& name) { return ImGui::FindWindowByName(("Support - " + name).c_str()); }

    // Clicks the item with the mouse and returns the text of the frame after the click.
    std::string click(ImGuiWindow* window, ImGuiID id) {
        // Pointing and pressing draw frames of their own through the callback, because ImGui sees
        // the mouse only while frames run.
        ui::pointMouseAt(window, id, [this] { return frame(); });
        ui::pressMouse([this] { return frame(); });
        ui::moveMouseAway();
        // One more frame, since the frame of the press still draws the state from before it.
        return frame();
    }
    std::string clickAppsTab() { return click(pageWindow(), tabId("Apps")); }
    std::string clickInAppWindow(const std::string& name, const char* label) {
        ImGuiWindow* window = appWindow(name);
        EXPECT_NE(window, nullptr) << name;
        // A missing window is a test failure and an empty text, not a crash on its ID.
        return window ? click(window, ImHashStr(label, 0, window->ID)) : "";
    }
    // The window's close button, at the right end of its title bar.
    std::string closeAppWindow(const std::string& name) {
        ImGuiWindow* window = appWindow(name);
        EXPECT_NE(window, nullptr) << name;
        if (!window) return "";
        const ImRect bar = window->TitleBarRect();
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGuiIO& io = ImGui::GetIO();
        // The middle of the button: it is as wide as the font is high and sits one frame padding
        // in from the right and from the top of the title bar.
        io.MousePos = ImVec2(bar.Max.x - style.FramePadding.x - GImGui->FontSize / 2,
                             bar.Min.y + style.FramePadding.y + GImGui->FontSize / 2);
        // Lets ImGui notice the pointer over the button before the press.
        frame();
        ui::pressMouse([this] { return frame(); });
        ui::moveMouseAway();
        return frame();
    }

    // The shown names in display order, read from the page's text.
    std::vector<std::string> order(const std::string& text, const std::vector<std::string>& names) {
        std::vector<std::pair<size_t, std::string>> found;
        for (const std::string& name : names) {
            // The line breaks on both sides make the name match as a whole line, so "Summary of
            // Tiles" is not taken for "Tiles". A name that is not shown is left out, and the
            // length of the result tells how many were found.
            if (const size_t at = text.find("\n" + name + "\n"); at != std::string::npos) found.emplace_back(at, name);
        }
        // Pairs sort by their first member, the position in the text, which is the order from top
        // to bottom.
        std::sort(found.begin(), found.end());
        std::vector<std::string> list;
        for (const auto& [at, name] : found) list.push_back(name);
        return list;
    }

    // A site with the named apps, each with a listing; the first has three screenshots.
    void scriptApps(const std::vector<std::string>& names) {
        std::string cards;
        const std::string base = site.service.baseUrl();
        for (size_t i = 0; i < names.size(); ++i) {
            // The id comes from the index, so scripting a longer list with the same beginning
            // keeps the ids of the earlier apps and adds new ones at the end.
            const std::string id = "com.prentil.app" + std::to_string(i);
            cards += FakeMakerSite::card(names[i], "Blurb of " + names[i], FakeMakerSite::playLink(id));
            std::vector<std::string> shots;
            // The first app alone gets a strip, so a test can compare an app with screenshots to
            // one without.
            if (i == 0) shots = {base + "/s/0.png", base + "/s/1.png", base + "/s/2.png"};
            site.listing(id, test::listingPage(names[i], base + "/icon/" + std::to_string(i) + ".png",
                                               "Summary of " + names[i], shots, "4.25", "Prentil Games"));
        }
        site.homePage(cards);
    }

    int selectedApp() {
        // The lock is held through the return expression, so the value is read under the mutex.
        MutexLock lock(support::state().mutex);
        return support::state().selectedApp;
    }
    int selectedShot() {
        MutexLock lock(support::state().mutex);
        return support::state().selectedShot;
    }

    ui::HeadlessImGui imgui;
    // Declared before logFile, whose initializer uses it; members are initialized in the order of
    // declaration.
    test::TempDir logs{"quarn-page-text"};
    const std::string logFile = logs.file("frame.txt");
    // The C locale has no currency symbol, which fixes the first tab's label at "$". The tests
    // that build IDs from tabId("$") depend on it.
    test::ScopedEnvironment locale{"LC_ALL", "C"};
    FakeMakerSite site;
};

TEST_F(SupportPage, FirstShowingLoadsTheApps) {
    scriptApps({"Tiles", "Notes"});
    // Replaces the home page set by scriptApps. The card's blurb is empty, so the summary checked
    // later has to come from the listing.
    test::Reply held = test::htmlReply(FakeMakerSite::card("Tiles", "", FakeMakerSite::playLink("com.prentil.app0")));
    held.hold = true;
    site.service.reply("/", held);

    // The home page reply is held from here until the release, so the loading text can be checked
    // without racing the refresh.
    std::string text = frame();
    EXPECT_TRUE(has(text, "Quarn is made by one developer at Prentil.")) << text;
    EXPECT_TRUE(has(text, "A tip on Ko-fi goes straight to supporting the developer.")) << "the first tab is open";
    text = clickAppsTab();
    EXPECT_TRUE(has(text, "Loading apps...")) << text;
    EXPECT_FALSE(has(text, "Try again"));

    site.service.release();
    text = settle();
    EXPECT_FALSE(has(text, "Loading apps...")) << text;
    EXPECT_TRUE(has(text, "Summary of Tiles")) << text;
    EXPECT_TRUE(has(text, "From 127.0.0.1 and Google Play"));
}

TEST_F(SupportPage, AFailedFirstRefreshOffersTryAgain) {
    scriptApps({"Tiles"});
    std::string deadSite;
    {
        // The service ends with this block, which leaves an address on which nothing listens any
        // more.
        test::FakeWebService gone;
        deadSite = gone.baseUrl();
    }
    Settings::instance().set("Support.SiteUrl", deadSite);
    frame();
    clickAppsTab();
    std::string text = settle();
    EXPECT_TRUE(has(text, "Couldn't reach 127.0.0.1. Check the connection and try again.")) << text;
    ASSERT_TRUE(has(text, "Try again"));

    // The address is corrected before the click, so the new attempt is the one that succeeds.
    Settings::instance().set("Support.SiteUrl", site.service.baseUrl());
    // This button sits directly in the tab, not in an app's row, so its ID has no position in it.
    const ImGuiID tryAgain = ImHashStr("Try again", 0, tabId("Apps"));
    click(pageWindow(), tryAgain);
    text = settle();
    EXPECT_TRUE(has(text, "Summary of Tiles")) << text;
    EXPECT_FALSE(has(text, "Couldn't reach"));
}

TEST_F(SupportPage, CachedAppsShowAtOnceWhileTheRefreshChecksForUpdates) {
    scriptApps({"Tiles", "Notes"});
    frame();
    clickAppsTab();
    settle();
    ASSERT_TRUE(fileExists(support::cachePath()));
    {
        MutexLock lock(support::state().mutex);
        // Empties the list in memory and leaves the cache file, so the apps drawn next can come
        // from the file alone.
        support::state().apps.clear();  // as in a new run
    }

    test::Reply held = test::htmlReply("");
    held.hold = true;
    site.service.reply("/", held);
    // Ends the first showing. The next frame counts as a new one, which reads the cache and starts
    // the refresh that the held reply then keeps open.
    imgui.frame([] {});
    std::string text = frame();
    EXPECT_TRUE(has(text, "Summary of Tiles")) << text;
    EXPECT_TRUE(has(text, "Checking for updates...")) << text;
    site.service.release();
    text = settle();
    EXPECT_TRUE(has(text, "Summary of Tiles")) << "the refresh found no cards: the cached apps stay";
    EXPECT_TRUE(has(text, "From 127.0.0.1 and Google Play"));
    EXPECT_FALSE(has(text, "Couldn't reach"));
}

TEST_F(SupportPage, ShownAppsHaveNameSummaryGetAndAStripWhenTheyHaveScreenshots) {
    scriptApps({"Tiles", "Notes"});
    // The listings from scriptApps stay and the home page is replaced. Of the four cards, Clock
    // links to no Play id and Unlisted has a Play id without a listing, so all four are in the
    // shared list and two are shown.
    site.homePage(FakeMakerSite::card("Tiles", "", FakeMakerSite::playLink("com.prentil.app0")) +
                  FakeMakerSite::card("Notes", "", FakeMakerSite::playLink("com.prentil.app1")) +
                  FakeMakerSite::card("Clock", "Tell the time.", "https://apps.apple.com/app/id5") +
                  FakeMakerSite::card("Unlisted", "Gone.", FakeMakerSite::playLink("com.prentil.gone")));
    frame();
    clickAppsTab();
    const std::string text = settle();
    EXPECT_EQ(test::supportApps().size(), 4u);
    EXPECT_EQ(order(text, {"Tiles", "Notes", "Clock", "Unlisted"}).size(), 2u) << text;
    EXPECT_TRUE(has(text, "Summary of Tiles"));
    EXPECT_FALSE(has(text, "Tell the time.")) << "no Play id: not shown";
    EXPECT_FALSE(has(text, "Gone.")) << "no listing: not shown";
    EXPECT_EQ(test::occurrences(text, "Get"), 2u);
    EXPECT_TRUE(has(text, "From 127.0.0.1 and Google Play"));
    EXPECT_NE(stripOf("Tiles"), nullptr);
    EXPECT_EQ(stripOf("Notes"), nullptr) << "no screenshots, no strip";
}

TEST_F(SupportPage, TheOrderStaysWhileShownAndChangesOnComingBack) {
    // Six names have 720 possible orders, so a new draw is unlikely to repeat the first one.
    const std::vector<std::string> names = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    scriptApps(names);
    frame();
    clickAppsTab();
    std::string text = settle();
    const std::vector<std::string> first = order(text, names);
    ASSERT_EQ(first.size(), names.size()) << text;

    // A refresh that brings a new app while the page stays in view: the others keep their places.
    scriptApps({"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"});
    // Called directly, with no frame away from the page, so the showing goes on and the order keys
    // already drawn stay in use.
    support::refresh();
    text = settle();
    std::vector<std::string> kept = order(text, {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"});
    ASSERT_EQ(kept.size(), 7u) << text;
    // The size check above guarantees that Golf is in the list; erasing the end iterator would be
    // undefined.
    kept.erase(std::find(kept.begin(), kept.end(), "Golf"));
    EXPECT_EQ(kept, first);

    // Away for a frame (another section drawn) and back: a new order and a refresh.
    imgui.frame([] {});
    // Forgets the requests of the earlier refreshes, so the count of one at the end belongs to the
    // return.
    site.service.forgetRequests();
    frame();
    text = settle();
    const std::vector<std::string> again = order(text, names);
    ASSERT_EQ(again.size(), names.size());
    EXPECT_NE(again, first);
    EXPECT_EQ(site.service.requests("/").size(), 1u) << "coming back asks for a refresh";
}

TEST_F(SupportPage, GetAndThumbnailsOpenTheAppWindowWhichStepsThroughScreenshotsAndCloses) {
    scriptApps({"Tiles", "Notes"});
    frame();
    clickAppsTab();
    std::string text = settle();
    const std::vector<std::string> shown = order(text, {"Tiles", "Notes"});
    ASSERT_EQ(shown.size(), 2u) << text;
    // The display position, 0 or 1 depending on the random order, finds the button. The selection
    // is stored as an index in the shared list, where Tiles is 0 in either case.
    const int tiles = shown[0] == "Tiles" ? 0 : 1;
    const int tilesIndex = 0;  // in the shared list, page order

    text = click(pageWindow(), appItemId(tiles, "Get"));
    EXPECT_EQ(selectedApp(), tilesIndex);
    // -1 stands for no large screenshot, and in selectedApp for no open window.
    EXPECT_EQ(selectedShot(), -1);
    EXPECT_TRUE(has(text, "Prentil Games    4.2")) << text;  // 4.25 with one decimal
    EXPECT_TRUE(has(text, "About Tiles.\nSecond line.")) << text;
    EXPECT_FALSE(has(text, "Previous")) << "Get shows no large screenshot";

    // The second thumbnail of the strip (still loading here, so a "..." button).
    ImGuiWindow* strip = stripOf("Tiles");
    ASSERT_NE(strip, nullptr);
    // The strip hashes an int for each thumbnail, so the index needs a variable whose bytes can be
    // hashed. 1 is the second thumbnail.
    int j = 1;
    const ImGuiID second = ImHashStr("...", 0, ImHashData(&j, sizeof j, strip->ID));
    text = click(strip, second);
    EXPECT_EQ(selectedShot(), 1);
    EXPECT_TRUE(has(text, "Previous")) << text;

    // With three screenshots the index runs from 0 to 2. From 1, Next gives 2 and then stays
    // there; Previous goes to 1 and 0 and stays there.
    clickInAppWindow("Tiles", "Next");
    EXPECT_EQ(selectedShot(), 2);
    clickInAppWindow("Tiles", "Next");
    EXPECT_EQ(selectedShot(), 2) << "Next on the last screenshot changes nothing";
    clickInAppWindow("Tiles", "Previous");
    clickInAppWindow("Tiles", "Previous");
    EXPECT_EQ(selectedShot(), 0);
    clickInAppWindow("Tiles", "Previous");
    EXPECT_EQ(selectedShot(), 0) << "Previous on the first changes nothing";

    text = closeAppWindow("Tiles");
    EXPECT_EQ(selectedApp(), -1);
    EXPECT_EQ(selectedShot(), -1);
    EXPECT_FALSE(has(text, "Prentil Games")) << text;

    click(pageWindow(), appItemId(tiles, "Get"));
    EXPECT_EQ(selectedApp(), tilesIndex);
    EXPECT_EQ(selectedShot(), -1) << "after closing, Get again shows no large screenshot";
    // With two apps, 1 minus the position of Tiles is the position of Notes, whose index in the
    // shared list is 1.
    click(pageWindow(), appItemId(1 - tiles, "Get"));
    EXPECT_EQ(selectedApp(), 1) << "choosing another app replaces the window";
    EXPECT_NE(appWindow("Notes"), nullptr);
}

TEST_F(SupportPage, TellAFriendCopiesEachTimeAndConfirmsOnceFromTheNextFrame) {
    Settings::instance().set("Support.ProductUrl", "https://prentil.example/quarn");
    frame();
    // The pointer stays on the button for both presses, so no extra pointer frames come between a
    // press and the frame that is checked.
    ui::pointMouseAt(pageWindow(), ImHashStr("Tell a friend", 0, tabId("$")), [this] { return frame(); });
    const std::string pressFrame = ui::pressMouse([this] { return frame(); });
    EXPECT_EQ(clipboardWrites, 1);
    EXPECT_FALSE(has(pressFrame, "Copied a link")) << "the frame of the press drew its snapshot";
    const std::string next = frame();
    EXPECT_EQ(test::occurrences(next, "Copied a link to Quarn. Paste it in a message to a friend. Thank you!"), 1u)
        << next;
    // The second press copies again but must not add a second confirmation line.
    ui::pressMouse([this] { return frame(); });
    const std::string again = frame();
    ui::moveMouseAway();
    EXPECT_EQ(clipboardWrites, 2);
    EXPECT_EQ(clipboard,
              "Quarn keeps all your games in one library and streams them to your phone. Try it: "
              "https://prentil.example/quarn");
    EXPECT_EQ(test::occurrences(again, "Copied a link"), 1u);
}

TEST_F(SupportPage, WithoutSettingsTheLinksAreDisabledAndNothingIsFetched) {
    // The tip and product links are not set either, so both buttons and the refresh are without an
    // address.
    Settings::instance().remove("Support.SiteUrl");
    frame();
    click(pageWindow(), ImHashStr("Tell a friend", 0, tabId("$")));
    click(pageWindow(), ImHashStr("Support on Ko-fi", 0, tabId("$")));
    EXPECT_EQ(clipboardWrites, 0);
    std::string text = frame();
    EXPECT_FALSE(has(text, "Copied a link"));
    text = clickAppsTab();
    EXPECT_TRUE(has(text, "The maker's site is not configured.")) << text;
    EXPECT_FALSE(has(text, "Try again"));
    EXPECT_FALSE(has(text, "Loading apps..."));
    // Checks the requests themselves, since a fetch that failed quietly would not show in the
    // text.
    EXPECT_TRUE(site.service.requests().empty());
}

TEST_F(SupportPage, TheCurrencyTabIsLabelledWithTheLocalesSymbol) {
    test::TempDir folder("quarn-locale");
    ASSERT_TRUE(test::compileLocale(folder.path(), "de_DE", "UTF-8"));
    // LOCPATH makes the C library look for locales in the folder just compiled, so the test does
    // not depend on the locales installed on the machine. The fixture's LC_ALL is still C for the
    // first check.
    const test::ScopedEnvironment path("LOCPATH", folder.path());
    EXPECT_EQ(support::currencyTabLabel(), "$") << "the C locale has no currency symbol";
    const test::ScopedEnvironment german("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(support::currencyTabLabel(), "\u20AC");
    frame();
    const std::string text = frame();
    // The tab's ID is derived from its label, so finding a tab under this ID proves that the page
    // used the euro sign.
    EXPECT_NE(ImGui::TabBarFindTabByID(GImGui->TabBars.GetByKey(tabBarId()), tabId("\u20AC")), nullptr) << text;
}

TEST(SupportPageLines, DeveloperLineWindowTitleAndShownApps) {
    // A rating of 0 or -1 counts as none and is left out. The name with percent signs must come
    // out unchanged, so it must not be used as a format. Without a listing, the developer and
    // rating set in the record are ignored.
    struct Case {
        bool hasListing;
        const char* developer;
        double rating;
        const char* line;
    };
    const Case cases[] = {
        {true, "Prentil Games", 4.25, "Prentil Games    4.2"},
        {true, "Prentil Games", 4.96, "Prentil Games    5.0"},
        {true, "", 3.0, "Prentil    3.0"},
        {true, "100% %s %n", 0.0, "100% %s %n"},
        {true, "", -1, "Prentil"},
        {false, "Someone", 4.0, "Prentil"},
    };
    for (const Case& c : cases) {
        App app;
        app.hasListing = c.hasListing;
        app.listing.developer = c.developer;
        app.listing.rating = c.rating;
        // 4.25 is exact in binary and lies halfway between two results; it comes out as 4.2, with
        // the even digit, while 4.96 rounds up to 5.0.
        EXPECT_EQ(support::developerLine(app), c.line) << c.developer;
    }

    App app;
    app.title = "Card title";
    EXPECT_EQ(support::appWindowTitle(app), "Support - Card title");
    app.hasListing = true;
    EXPECT_EQ(support::appWindowTitle(app), "Support - Card title") << "a listing without a name";
    app.listing.name = "Listed name";
    EXPECT_EQ(support::appWindowTitle(app), "Support - Listed name");

    // shownApps draws order keys into the shared state, so keys left by an earlier test are
    // cleared first.
    test::resetSupportState();
    // The other two records each differ from this one in the one field that should exclude them,
    // and in the title that would name a wrong survivor.
    App listed = app;
    listed.playId = "com.a";
    App noPlayId = listed;
    noPlayId.title = "No Play id";
    noPlayId.playId = "";
    App noListing = listed;
    noListing.title = "No listing";
    noListing.hasListing = false;
    const std::vector<App> shown = support::shownApps({noPlayId, listed, noListing});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Card title");
}

}  // namespace
}  // namespace qn
