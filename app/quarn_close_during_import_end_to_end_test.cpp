// Closing the real program while a storefront import's jobs wait on store services that never
// answer. Quarn runs on an X server of the test's own, in a home with forty Steam games installed,
// signed in to a Steam account that owns forty more (the account's list comes from a loopback
// stand-in), which an earlier import put in the library without their platforms; Steam's content
// host and store pages are loopback ports that take every request and never answer. The import is
// started by keys, as a person starts it, and Quarn is closed while the cover checks of the new
// games (six worker threads, each check given up only after 30 s of silence) and the platform check
// wait on those ports: it ends the orderly way, without the exit's last resort of leaving its
// background jobs running (after 60 s).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "app/test_support/quarn_on_screen.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "storefronts/accounts.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_home.h"
#include "testing/keyring_lock.h"

namespace qn {
namespace {

class QuarnCloseDuringImport : public test::QuarnOnScreen {
protected:
    QuarnCloseDuringImport() : QuarnOnScreen("quarn-close-import") {}

    void TearDown() override {
        QuarnOnScreen::TearDown();
        std::string why;
        storefronts::setSteamApiKey("", why);
    }

    void prepare() {
        for (int i = 0; i < 40; ++i) {
            const std::string id = std::to_string(1000 + i);
            home.appManifest(".local/share/Steam", id, "Installed " + id, "4", "Installed " + id);
        }
        std::string owned;
        for (int i = 0; i < 40; ++i) {
            owned += (owned.empty() ? "" : ",") + std::string(R"({"appid":)") + std::to_string(2000 + i) +
                     R"(,"name":"Owned )" + std::to_string(2000 + i) + R"("})";
        }
        steamApi.reply("GET", "/IPlayerService/GetOwnedGames/v1/", 200, R"({"response":{"games":[)" + owned + "]}}");
        // An earlier import brought the owned games in; their platforms are still to be asked.
        Store& store = Store::instance();
        std::string opened;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), opened)) << opened;
        for (int i = 0; i < 40; ++i) {
            const std::string id = std::to_string(2000 + i);
            test::seed(store, Game{.id = "steam-" + id, .title = "Owned " + id, .romPath = "steam://rungameid/" + id,
                                   .librarySourceID = "steam", .storefrontGameID = id, .sortOrder = i});
        }
        store.close();
        std::string error;
        ASSERT_TRUE(storefronts::setSteamApiKey("steam-key", error)) << error;
        test::writeTestFile(data.file("settings.json"), R"({"FirstRun.ChecksShown": true,)"
                                                        R"( "Window.Placement": [0, 0, 1280, 800, 0],)"
                                                        R"( "Storefronts.Enabled": ["steam"],)"
                                                        R"( "Storefronts.Steam.SteamID": "76561197960287930"})");
    }

    test::KeyringLock keyring;  // the Steam key lives in the one keyring of the tests
    test::StoreHome home;
    test::FakeStoreServer steamApi;
    test::SilentServer content;
    test::SilentServer storePages;
};

TEST_F(QuarnCloseDuringImport, ClosingWhileStoresNeverAnswerEndsWithoutLeavingJobsBehind) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    environment = {"HOME=" + home.home(), "XDG_DATA_HOME=" + home.path(".local/share"),
                   "XDG_CONFIG_HOME=" + home.path(".config"), "QUARN_ENDPOINT_STEAM_API=" + steamApi.baseUrl(),
                   "QUARN_ENDPOINT_STEAM_CDN=" + content.baseUrl(),
                   "QUARN_ENDPOINT_STEAM_STORE=" + storePages.baseUrl()};
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "close_import_1_window.png")) << output();

    // Escape (B) goes to the covers, Up to the search field; Right three times passes "+ Add Game"
    // and "Scan Paths" to "Import Storefront Installed Games", which Enter presses.
    tapAndLook({kEscape, kUp, kRight, kRight, kRight});
    keep("close_import_2_import_focused.png");
    tap(kEnter);
    // One cover check per worker, and the platform check's first request, all waiting.
    ASSERT_TRUE(content.waitForRequests(6, "HEAD ")) << "the import's cover checks never came\n" << output();
    ASSERT_TRUE(storePages.waitForRequests(1)) << "the platform check never came\n" << output();
    keep("close_import_3_importing.png");

    // How long the close takes is measured by bench/storefront_close_bench.cpp, not here.
    ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
    ASSERT_EQ(test::waitForExit(quarn, std::chrono::seconds(120)), 0) << output();
    const std::string said = output();
    EXPECT_EQ(said.find("still running after"), std::string::npos) << said;
    EXPECT_EQ(said.find("Quarn ends without waiting for the background jobs still running"), std::string::npos)
        << said;
    EXPECT_EQ(storePages.requests().size(), 1u) << "the platform check asked no other game after the close";
}

}  // namespace
}  // namespace qn
