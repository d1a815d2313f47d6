// The cover screens as the real renderer draws them on the test X server, over the loopback cover
// services: the page during a scrape with a paused provider, the search window with the services'
// covers and the console chooser. The pictures are kept under the build folder's "artifacts"
// folder for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "app/ui/image_cache.h"
#include "app/ui/kit_services.h"
#include "covers/console_choices.h"
#include "covers/image_download.h"
#include "covers/quotas.h"
#include "covers/scrape.h"
#include "covers/ui/cover_popups.h"
#include "covers/ui/test_support/cover_ui_fixture.h"
#include "library/model/test_support/seed.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

using covers::Match;
using covers::Provider;
using test::jsonReply;
using test::RecordedRequest;
using test::Reply;

struct Colour {
    unsigned char r, g, b;
};
// Far enough apart that pixelsNear can't take one for another.
const Colour kCovers[] = {{220, 40, 60}, {40, 170, 90}, {50, 90, 220}};

// Counts over the whole picture, not one area. Each channel may be off by up to 11, so 220 accepts
// 209 to 231, which leaves room for blending and rounding in the renderer.
size_t pixelsNear(const std::string& picture, Colour colour) {
    return test::countPixels(picture, [&](const unsigned char* p) {
               return std::abs(p[0] - colour.r) < 12 && std::abs(p[1] - colour.g) < 12 && std::abs(p[2] - colour.b) < 12;
           }).matching;
}

// The page for tests that look only at the windows drawn over it.
void drawNothing() {}

// Draws real frames over the loopback services. SetUp swaps in kit services that know the covers'
// image cache path and TearDown puts the earlier ones back, so a later test doesn't inherit them.
// The tests prepare the library and the services' replies, then call keep to draw until the
// content is there and save the picture they measure.
class CoverPictures : public test::TestWindowSuiteOver<test::CoverScreensTest> {
protected:
    void SetUp() override {
        TestWindowSuiteOver::SetUp();
        // A skip in the base SetUp doesn't return from this one, so it has to be checked here
        // before anything is connected.
        if (IsSkipped()) return;
        kitBefore = ui::kitServices();
        ui::KitServices withCovers = kitBefore;
        withCovers.cachedImagePath = covers::cachedImagePath;  // as the program connects it at start-up
        ui::connectKitServices(withCovers);
    }
    void TearDown() override {
        // kitBefore is filled only once SetUp has passed its skip check; before that it holds
        // defaults, which must not be connected.
        if (windowReady) ui::connectKitServices(kitBefore);
        TestWindowSuiteOver::TearDown();
    }

    // One frame of the page (in the Library tab) with the cover windows over it.
    static void frame(void (*page)(), const std::string& picture = "") {
        // The popups come after the page so that they are submitted in the same ImGui frame,
        // between NewFrame and the end of the frame. An empty picture path is used for the frames
        // that aren't kept.
        test::beginTestFrame();
        ImGui::NewFrame();
        test::drawTestPage({"Library", Tab::Library, page});
        drawCoverPopups();
        ASSERT_TRUE(test::endTestFrame(picture));
    }
    // Frames until the condition holds, then a few more for the layout, keeping the last.
    static void keep(void (*page)(), const std::function<bool()>& loaded, const std::string& picture) {
        // The condition is checked after a frame has been drawn, so whatever the drawing itself
        // starts can make progress between checks. ASSERT_TRUE returns from the function on
        // failure, which is why keep and frame return void.
        ASSERT_TRUE(test::eventually([&] {
            frame(page);
            return loaded();
        }));
        for (int i = 0; i < 3; ++i) frame(page);
        frame(page, picture);
    }
    // Covers the media service serves in the three colours.
    std::vector<std::string> colouredCovers(const std::string& prefix) {
        std::vector<std::string> addresses;
        for (size_t i = 0; i < 3; ++i) {
            const std::string path = "/" + prefix + std::to_string(i) + ".png";
            media.reply(path, test::bytesReply(test::solidPng(60, 84, kCovers[i].r, kCovers[i].g, kCovers[i].b)));
            addresses.push_back(media.url(path));
        }
        return addresses;
    }
    // Stops at the first address without a texture, so in one call the later addresses are
    // requested only when the earlier ones have loaded.
    static bool imagesLoaded(const std::vector<std::string>& addresses) {
        for (const std::string& address : addresses) {
            if (images::request(address).texture == nullptr) return false;
        }
        return true;
    }

    ui::KitServices kitBefore;
};

// Holds a scrape halfway so that the page can be drawn in a steady state: one game is finished,
// the other waits for a reply that doesn't come, and IGDB is blocked meanwhile.
TEST_F(CoverPictures, ThePageDuringAScrapeWithAPausedProvider) {
    signInScreenScraper();
    signInIgdb();
    test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
    // Only this game carries a ScreenScraper game id, the same 7 that the kInfo reply describes;
    // the other game has none and goes to the held search.
    addGame({.id = "zelda", .title = "The Legend of Zelda", .romPath = "/nowhere/Zelda.sfc", .emulatorIDString = "snes",
             .screenScraperGameId = 7, .screenScraperSystemId = 4});
    addGame({.id = "mana", .title = "Secret of Mana", .romPath = "/nowhere/Secret of Mana.sfc",
             .emulatorIDString = "snes"});
    api.handle(kInfo, [this](const RecordedRequest&) { return jsonReply(infoAnswer(screenScraperGame(7, 4, "Zelda"))); });
    Reply held = jsonReply(nothingFound());
    held.hold = true;
    api.reply(kSearch, held);
    covers::scrapeLibrary();
    // Without this wait the block and the counts below could be set before the scrape has reached
    // the held search.
    ASSERT_TRUE(api.waitForRequests(kSearch, 1)) << "the second game's search is held";
    covers::block(Provider::IGDB, kStartTime + 2 * 3600, "too many requests");
    covers::recordCounts(Provider::ScreenScraper, 1234, 20000, std::nullopt);

    const std::string picture = test::artifactPath("covers_page_scraping.png");
    // One game of two checked is what fills half of the progress bar measured below.
    keep(drawCoverArtPanel, [] { return covers::scrapeStatus().checked == 1; }, picture);
    EXPECT_GT(pixelsNear(picture, {230, 179, 0}), 2000u) << "half of the progress bar is filled";
    EXPECT_GT(pixelsNear(picture, {230, 230, 230}) + pixelsNear(picture, {255, 255, 255}), 500u) << "text is drawn";
    EXPECT_TRUE(covers::scrapeStatus().running);
    // The scrape is still running on the held reply, so it is cancelled before the fixture is
    // taken down.
    covers::cancelScrape();
}

TEST_F(CoverPictures, TheSearchWindowWithTheServicesCovers) {
    signInScreenScraper();
    test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
    addGame({.id = "mana", .title = "Secret of Mana", .romPath = "/nowhere/Secret of Mana.sfc",
             .emulatorIDString = "snes"});
    const std::vector<std::string> covers = colouredCovers("search");
    std::vector<std::string> games;
    for (int i = 0; i < 3; ++i) {
        std::string game = screenScraperGame(i + 1, 4, i == 0 ? "Secret of Mana" : "Secret of Mana " + std::to_string(i));
        // Puts the media list inside the game's JSON object: the last character is its closing
        // brace, so the text goes in just before it, and the leading comma joins it to the fields
        // already there.
        game.insert(game.size() - 1, R"(,"medias":[{"type":"box-2D","region":"wor","url":")" + covers[i] + R"("}])");
        games.push_back(game);
    }
    api.reply(kSearch, jsonReply(searchAnswer(games)));
    // Opening the window also starts the first search, so the reply has to be set up before this
    // line.
    openCoverSearch("mana");

    const std::string picture = test::artifactPath("covers_search_window.png");
    // Both parts are needed, as the test requests the images itself and they say nothing about the
    // search. The search is tested first, so no image is requested here until it has ended.
    keep(drawNothing, [&] { return !coverSearchState().searching && imagesLoaded(covers); }, picture);
    ASSERT_EQ(coverSearchState().results.size(), 3u);
    // The source images have 60 x 84 = 5040 pixels, so passing 10000 also shows that each is
    // enlarged to its card.
    for (const Colour& colour : kCovers) EXPECT_GT(pixelsNear(picture, colour), 10000u) << "each cover is drawn";
}

// Queues the choices directly, without a scrape, so the chooser is tested on known candidates.
TEST_F(CoverPictures, TheConsoleChooser) {
    addGame({.id = "mana", .title = "Secret of Mana", .romPath = "/nowhere/Secret of Mana.sfc"});
    addGame({.id = "zelda", .title = "Zelda", .romPath = "/nowhere/Zelda.sfc"});
    // This variable hides the namespace only where the name stands alone; before :: the lookup
    // ignores variables, so covers::queueConsoleChoice below still means the namespace.
    const std::vector<std::string> covers = colouredCovers("choice");
    const char* const platforms[] = {"Super Nintendo", "Game Boy", "Nintendo DS"};
    covers::ConsoleChoice choice{"mana", "Secret of Mana", "Secret of Mana", {}};
    for (int i = 0; i < 3; ++i) {
        choice.candidates.push_back(Match{"screenscraper", i + 1, 4 + i, platforms[i], "Secret of Mana", covers[i], ""});
    }
    covers::queueConsoleChoice(choice);
    // This one has no candidates, so the three colours in the picture can only come from the first
    // choice.
    covers::queueConsoleChoice({"zelda", "Zelda", "Zelda", {}});

    const std::string picture = test::artifactPath("covers_console_chooser.png");
    keep(drawNothing, [&] { return imagesLoaded(covers); }, picture);
    EXPECT_TRUE(coverPanelState().chooser.open);
    for (const Colour& colour : kCovers) EXPECT_GT(pixelsNear(picture, colour), 10000u) << "each candidate is drawn";
}

}  // namespace
}  // namespace qn
