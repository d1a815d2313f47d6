// The Storefront Manager page in headless ImGui frames over a real library file, the session's real
// keyring and, for the import and the platform check, loopback fakes of the store services.
#include "storefronts/ui/storefront_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/model/game.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "platform/web_login.h"
#include "storefronts/accounts.h"
#include "storefronts/import_driver.h"
#include "storefronts/library_filter.h"
#include "storefronts/platform_check.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_home.h"
#include "storefronts/ui/test_support/storefront_ui_fixture.h"
#include "testing/gate.h"
#include "testing/no_keyring_child.h"
#include "testing/occurrences.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

// Both the name given to Begin and the one click() looks up. The window's ID, from which the item
// IDs are hashed, comes from it, so the two uses must stay the same.
constexpr const char* kPage = "page";

// The fixed corner and the 4000-pixel height give the page one stable layout with plenty of room
// downwards, so the positions click() works out in one frame still hold in the next.
void drawPage() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 4000));
    ImGui::Begin(kPage);
    drawStorefrontPanel();
    ImGui::End();
}

// Adds an open library, the settings' defaults and a fresh page state to the base fixture.
// Library, settings and page state are process-wide and would otherwise carry values from one test
// into the next. Background jobs go into threads, where TearDown joins what a test left running.
class StorefrontPanel : public test::StorefrontUiTest {
protected:
    void SetUp() override {
        StorefrontUiTest::SetUp();
        std::string error;
        ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
        // Removed rather than set, so the tests see what the page does with no stored value: three
        // enabled stores, no installed-only filter, no prefixes.
        for (const char* key : {"Storefronts.Enabled", "Storefronts.OnlyInstalled", "Storefronts.WinePrefixes"}) {
            Settings::instance().remove(key);
        }
        // The page fills its key and folder fields once and then keeps them, so a state left by an
        // earlier test would hide what this one stores.
        storefrontPageState() = StorefrontPageState{};
    }
    void TearDown() override {
        // Comes before the joins: an ASSERT that fails early leaves its thread waiting at the
        // gate, and join would then never return.
        gate.open();
        for (std::thread& thread : threads) thread.join();
        // Closed after the joins, since a job thread may still be using the library or holding its
        // mutex.
        library.close();
        storefrontPageState() = StorefrontPageState{};
        StorefrontUiTest::TearDown();
    }

    std::string frame() { return ui.frame(); }
    // The path is the chain of IDs inside the page, for example the store key "gog" and then the
    // label "GOG". The text returned is that of the last frame, after the mouse button was
    // released.
    std::string click(std::initializer_list<const char*> path, bool* found = nullptr) {
        return ui.click(kPage, path, found);
    }

    test::HeadlessUi ui{drawPage};
    test::TempDir dir{"quarn-storefront-page"};
    Store& library = Store::instance();
    test::Gate gate;
    std::vector<std::thread> threads;
};

// Traces the counting rules on the Steam line. s1 says nothing about installation or platforms and
// counts for both; s2 is not installed and lists only linux; s3 is installed and lists " windows
// ,mac", whose spaces must not matter. That makes 3 games, 2 installed (s1, s3) and 2 for Windows
// (s1, s3). "x" has no source and "odd" has "Steam" with a capital, so neither is counted.
TEST_F(StorefrontPanel, CountsPerStoreAndNothingWhileAJobHoldsTheLibrary) {
    test::seed(library, Game{.id = "s1", .title = "s1", .librarySourceID = "steam", .storefrontGameID = "s1"});
    test::seed(library, Game{.id = "s2", .title = "s2", .librarySourceID = "steam", .storefrontGameID = "s2",
                             .storefrontInstalled = false, .storefrontPlatforms = "linux"});
    test::seed(library, Game{.id = "s3", .title = "s3", .librarySourceID = "steam", .storefrontGameID = "s3",
                             .storefrontInstalled = true, .storefrontPlatforms = " windows ,mac"});
    test::seed(library, Game{.id = "e1", .title = "e1", .librarySourceID = "epic", .storefrontGameID = "e1",
                             .storefrontInstalled = false});
    test::seed(library, Game{.id = "x", .title = "x", .storefrontGameID = "x"});
    // not a store key
    test::seed(library, Game{.id = "odd", .title = "odd", .librarySourceID = "Steam", .storefrontGameID = "odd",
                             .storefrontInstalled = true});
    std::string text = frame();
    EXPECT_NE(text.find("Steam: 3 in the library, 2 installed, 2 listed for Windows"), std::string::npos) << text;
    EXPECT_NE(text.find("Epic Games: 1 in the library, 0 installed, 1 listed for Windows"), std::string::npos);
    EXPECT_NE(text.find("GOG: 0 in the library, 0 installed, 0 listed for Windows"), std::string::npos);

    // Stands in for a long job: it takes the library's lock first and then waits at the gate, so
    // an arrival at the gate proves that the lock is held.
    threads.emplace_back([this] {
        StoreLock held(library.mutex);
        gate.wait();
    });
    ASSERT_TRUE(gate.waitArrival());
    // Drawn on the test's thread while the lock is taken. The gate opens only further down, so a
    // page that waited for the lock would hang here instead of showing zeros.
    text = frame();
    EXPECT_NE(text.find("Steam: 0 in the library, 0 installed, 0 listed for Windows"), std::string::npos) << text;
    EXPECT_NE(text.find("Epic Games: 0 in the library, 0 installed, 0 listed for Windows"), std::string::npos);
    gate.open();
    threads.back().join();
    threads.pop_back();
    // The zeros were not kept: with the lock free again, the next frame counts afresh.
    EXPECT_NE(frame().find("Steam: 3 in the library, 2 installed, 2 listed for Windows"), std::string::npos);
}

// The page draws three store sections, so a text that belongs to each section is counted, and the
// number tells how many sections still show it. Unchecking GOG takes the filter count from 3 to 2
// and leaves the sign-in count at 3.
TEST_F(StorefrontPanel, UncheckingAStoreHidesItsFiltersButNotItsSignIn) {
    std::string text = frame();
    EXPECT_EQ(test::occurrences(text, "Only show installed games in library"), 3u);
    EXPECT_EQ(text.find("(unchecked - not imported)"), std::string::npos);
    click({"gog", "GOG"});
    EXPECT_FALSE(storefronts::isEnabled(Storefront::GOG));
    text = frame();
    EXPECT_EQ(test::occurrences(text, "Only show installed games in library"), 2u);
    EXPECT_EQ(test::occurrences(text, "(unchecked - not imported)"), 1u);
    EXPECT_EQ(test::occurrences(text, "Sign In..."), 3u) << "GOG's sign-in row stays";

    click({"steam", "Only show installed games in library"});
    EXPECT_TRUE(storefronts::onlyInstalled(Storefront::Steam));
    // Undone through the setter, so the filter does not stay on in the settings after the test.
    storefronts::setOnlyInstalled(Storefront::Steam, false);
    // This option is not among the keys SetUp removes, so the click is checked against the value
    // found here and not against an assumed default.
    bool mark = storefronts::markUninstalled();
    click({"Mark uninstalled store games with a red X"});
    EXPECT_EQ(storefronts::markUninstalled(), !mark);
    storefronts::setMarkUninstalled(false);
}

// Drives the fields through the page state instead of typing, then clicks the real buttons. The
// first frame has to come before such an edit, because that is when the page loads the stored key
// into its field and would replace a value set earlier.
TEST_F(StorefrontPanel, SteamKeyAndOAuthClientOverridesAreSavedToTheKeyring) {
    std::string why;
    ASSERT_TRUE(storefronts::setSteamApiKey("stored-key", why)) << why;
    std::string text = frame();
    EXPECT_EQ(storefrontPageState().steamKeyInput, "stored-key") << "loaded once, shown masked";
    EXPECT_EQ(text.find("stored-key"), std::string::npos);
    storefrontPageState().steamKeyInput = "";
    text = click({"steam", "Save key"});
    EXPECT_EQ(storefronts::steamApiKey(), "") << "an empty field removes the key";
    EXPECT_EQ(storefrontNotice(), "Steam Web API key saved.");
    EXPECT_NE(frame().find("Steam Web API key saved."), std::string::npos);

    // Epic and GOG sign in at once with the built-in clients, which the page never shows.
    EXPECT_EQ(test::occurrences(text, "Sign In..."), 3u);
    // The fields sit in the "Advanced" node (which the text capture opens, as ImGui's logging does).
    EXPECT_NE(text.find("> Advanced\n    Sign-in uses the store's own launcher client."), std::string::npos) << text;
    // One hint for Epic and one for GOG. A hint is drawn only in an empty field, so this also
    // shows that neither has an override.
    EXPECT_EQ(test::occurrences(text, "{ Client id (built-in) }"), 2u);
    // Index 0 is Epic and index 1 is GOG. The reference stays usable over the following frames
    // because the page state is not replaced in this test.
    StorefrontPageState::Client& epic = storefrontPageState().clients[0];
    EXPECT_EQ(epic.id, "");
    EXPECT_EQ(epic.secret, "") << "the built-in secret is not put in the field";
    // Read before any override is saved, so that the end of the test can tell that exactly these
    // values came back.
    const std::string builtInId = storefronts::oauthClientId(Storefront::Epic);
    const std::string builtInSecret = storefronts::oauthClientSecret(Storefront::Epic, why);
    // The spaces are part of the test: the id must be stored as "epic-id".
    epic.id = " epic-id ";
    epic.secret = "epic-secret";
    click({"epic", "Advanced", "Save"});
    EXPECT_EQ(storefronts::oauthClientId(Storefront::Epic), "epic-id");
    EXPECT_EQ(storefronts::oauthClientSecret(Storefront::Epic, why), "epic-secret");
    EXPECT_EQ(storefrontNotice(), "Epic Games client id and secret saved.");
    text = frame();
    EXPECT_EQ(text.find("epic-secret"), std::string::npos);
    // An empty id and a secret of one space both count as blank. Saving them takes the override
    // away instead of storing a blank client.
    epic.id = "";
    epic.secret = " ";
    click({"epic", "Advanced", "Save"});
    EXPECT_EQ(storefrontNotice(), "Epic Games signs in with the built-in client.");
    EXPECT_EQ(storefronts::oauthClientId(Storefront::Epic), builtInId);
    EXPECT_EQ(storefronts::oauthClientSecret(Storefront::Epic, why), builtInSecret);
    text = frame();
    EXPECT_EQ(text.find(builtInSecret), std::string::npos);
    EXPECT_EQ(test::occurrences(text, "Sign In..."), 3u);

    // Without a helper program the Epic sign-in opens the paste window.
    platform::setWebLoginHelperPathForTesting("/nonexistent/quarn-weblogin");
    click({"epic", "Sign In..."});
    platform::setWebLoginHelperPathForTesting("");
    // The popup's state is checked, not a window: drawPage draws the panel alone, so no sign-in
    // window appears in these frames.
    EXPECT_TRUE(pasteSignInPopup().open);
    EXPECT_EQ(pasteSignInPopup().store, Storefront::Epic);
    click({"steam", "Sign In..."});
    EXPECT_TRUE(steamSignInPopup().open);
}

// Epic and GOG both start signed in, so a sign-out that cleared too much would show up on GOG's
// side.
TEST_F(StorefrontPanel, SigningOutChangesOnlyThatStore) {
    for (Storefront store : {Storefront::Epic, Storefront::GOG}) {
        std::string why;
        ASSERT_TRUE(storefronts::setRefreshToken(store, "token", why)) << why;
        // Gives "player-epic" and "player-gog", two names the page's text can be searched for
        // separately.
        storefronts::setAccountName(store, std::string("player-") + storefrontKey(store));
    }
    // Must be replaced by the sign-out's own notice and not stay on the page.
    storefrontNotice() = "an earlier notice";
    std::string text = frame();
    EXPECT_NE(text.find("Signed in as player-epic"), std::string::npos) << text;
    EXPECT_NE(text.find("Signed in as player-gog"), std::string::npos);
    text = click({"epic", "Sign Out"});
    EXPECT_EQ(storefrontNotice(), "Signed out. The next import keeps only installed Epic Games games.");
    EXPECT_FALSE(storefronts::isSignedIn(Storefront::Epic));
    EXPECT_TRUE(storefronts::isSignedIn(Storefront::GOG));
    text = frame();
    EXPECT_EQ(text.find("Signed in as player-epic"), std::string::npos);
    EXPECT_NE(text.find("Signed in as player-gog"), std::string::npos);
}

TEST_F(StorefrontPanel, ImportButtonAndThePlatformCheckLine) {
    // ImGui takes the ID from the part starting at "###", so the button stays the same item when
    // its label turns into "Importing...". That is why the click further down can use the old
    // label.
    click({"Import Storefront Installed Games###import"});
    // The fixture's import starter only counts; no import runs from this button.
    EXPECT_EQ(imports, 1);
    std::string why;

    // An import that waits for Steam's answer: the button reads "Importing..." and does nothing.
    test::FakeStoreServer web;
    const test::ScopedEnvironment steamApi = web.serve("steam_api");
    // Holds the answer back until the gate opens, which keeps the import running for as long as
    // the test needs. The 500 then lets it end without any games.
    web.route("GET", "/IPlayerService/GetOwnedGames/v1/", [this](const httplib::Request&, httplib::Response& r) {
        gate.wait();
        r.status = 500;
    });
    storefronts::setSteamId("76561197960287930");
    // With the ID and the key in place the import gets as far as the owned-games request, where it
    // waits.
    ASSERT_TRUE(storefronts::setSteamApiKey("k", why)) << why;
    test::StoreHome home;
    std::vector<std::function<void()>> followUps;
    threads.emplace_back([&] {
        // Follow-up jobs are collected and never run, so no platform check starts by itself and
        // the second half of the test begins from a known state.
        storefronts::importAll({home.roots(), [&](std::function<void()> job) { followUps.push_back(std::move(job)); },
                                [](int) {}});
    });
    // Without this wait the frame could be drawn before the import has begun and still show the
    // idle label.
    ASSERT_TRUE(gate.waitArrival());
    std::string text = frame();
    EXPECT_NE(text.find("Importing..."), std::string::npos) << text;
    click({"Import Storefront Installed Games###import"});
    EXPECT_EQ(imports, 1) << "disabled while an import runs";
    gate.open();
    threads.back().join();
    threads.pop_back();
    EXPECT_NE(frame().find("Import Storefront Installed Games"), std::string::npos);

    // A platform check waiting before its second request: one game is still to be asked.
    test::seed(library, Game{.id = "a", .title = "a", .librarySourceID = "steam", .storefrontGameID = "10",
                             .storefrontInstalled = true});
    test::seed(library, Game{.id = "b", .title = "b", .librarySourceID = "steam", .storefrontGameID = "20",
                             .storefrontInstalled = true});
    const test::ScopedEnvironment steamStore = web.serve("steam_store");
    // A gate of its own, since the fixture's was already opened to let the import finish.
    test::Gate pause;
    // The progress callback blocks at the gate. Of the two seeded games, neither with known
    // platforms, one is then still open, which gives the "1 game(s)" in the line.
    threads.emplace_back([&] { storefronts::runPlatformChecks([&](int) { pause.wait(); }); });
    ASSERT_TRUE(pause.waitArrival());
    EXPECT_NE(frame().find("Checking which systems 1 game(s) support..."), std::string::npos);
    pause.open();
    threads.back().join();
    threads.pop_back();
    EXPECT_EQ(frame().find("Checking which systems"), std::string::npos);
}

// Lines are trimmed and blank ones dropped, so the first text, with four line breaks' worth of
// pieces, gives two folders. A text with no folder leaves no setting at all, which reads back as
// null and not as an empty array.
TEST_F(StorefrontPanel, WinePrefixesOneFolderPerLine) {
    struct Case {
        const char* text;
        nlohmann::json setting;
    };
    const Case cases[] = {
        {"/home/me/.wine\n  /games/prefix \n\n", nlohmann::json::array({"/home/me/.wine", "/games/prefix"})},
        {" \n\n", nullptr},
        {"", nullptr},
    };
    // The order matters: the first case stores two folders, so the null expected after the second
    // proves that the setting was removed and not merely never written.
    for (const Case& c : cases) {
        saveWinePrefixes(c.text);
        EXPECT_EQ(Settings::instance().get("Storefronts.WinePrefixes"), c.setting) << c.text;
    }
    saveWinePrefixes("/a\n/b");
    EXPECT_EQ(winePrefixesText(), "/a\n/b");
    // The first frame of this test, and so the one that loads the stored folders into the page's
    // field.
    frame();
    EXPECT_EQ(storefrontPageState().winePrefixes, "/a\n/b");
    Settings::instance().remove("Storefronts.WinePrefixes");
}

// The keyring cannot be reached: a key or client secret that was not stored says why.
const char* const kChildFlag = "QUARN_TEST_STOREFRONT_PAGE_NO_KEYRING_CHILD";

// Uses plain TEST and not the fixture, and checks the page in a process started for it. In an
// ordinary run the flag is absent and it skips itself.
TEST(StorefrontPanelWithoutKeyring, ChildProcess) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    test::HeadlessUi ui{drawPage};
    // Lets the page do its one-time loading before the typed values are put in, so it cannot
    // overwrite them.
    ui.frame();
    storefrontPageState().steamKeyInput = "typed-key";
    StorefrontPageState::Client& gog = storefrontPageState().clients[1];
    gog.id = "gog-id";
    gog.secret = "gog-secret";
    std::string why;
    for (const char* button : {"Save key", "Save"}) {
        if (std::string(button) == "Save key") {
            ui.click(kPage, {"steam", button});
        } else {
            ui.click(kPage, {"gog", "Advanced", button});
        }
        // Both conditions are needed: the notice has to name the keyring as the reason and must
        // not claim that anything was saved.
        EXPECT_NE(storefrontNotice().find("keyring"), std::string::npos) << button << ": " << storefrontNotice();
        EXPECT_EQ(storefrontNotice().find("saved"), std::string::npos) << button;
    }
    // No fallback to the built-in secret here: it could be paired with an overriding client id
    // that it does not belong to.
    EXPECT_EQ(storefronts::oauthClientSecret(Storefront::GOG, why), "") << "no secret is used when the keyring cannot say";
    storefronts::setOauthClientId(Storefront::GOG, "");
}

// Runs the test above by its full name in a child process and sets the flag for it. The name is a
// plain string, so renaming the suite or the test means changing it here too. The child's log is
// printed on failure.
TEST(StorefrontPanelWithoutKeyring, SavingSaysWhyNothingWasStored) {
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("StorefrontPanelWithoutKeyring.ChildProcess", kChildFlag)) << child.log();
}

}  // namespace
}  // namespace qn
