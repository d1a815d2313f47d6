// The whole road of a console choice in the real program: Quarn runs on an X server of the test's
// own against the loopback ScreenScraper, whose answers leave a game between three systems. The
// test presses "Scan Paths" with the X server's made-up input, the scan adds the game, its scrape
// queues the choice, the chooser comes up by itself, and "This one" pins the game, whose scrape
// then asks ScreenScraper for exactly that game and system.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "covers/test_support/scrape_test_fixture.h"
#include "foundation/paths.h"
#include "library/model/test_support/seed.h"
#include "platform/frame_counter.h"
#include "platform/remote_input.h"
#include "platform/screen_capture.h"
#include "testing/eventually.h"
#include "testing/media/private_x_server.h"
#include "testing/media/screen_pixels.h"
#include "testing/media/window_counter.h"
#include "testing/quarn_child.h"

namespace qn {
namespace {

using test::jsonReply;
using test::RecordedRequest;
using test::Box;
using test::Rgb;
using Screen = test::ScreenPixels;

// The three candidates' covers, and the colours the program draws its buttons in.
const test::Rgb kCandidateCovers[] = {{230, 30, 200}, {30, 200, 230}, {240, 220, 40}};
const test::Rgb kAccentButton = {217, 128, 38};
const test::Rgb kButton = {51, 51, 59};
const test::Rgb kFocusRing = {242, 153, 51};

class ConsoleChooserEndToEnd : public test::ScrapeTest {
protected:
    void SetUp() override {
        if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
        ScrapeTest::SetUp();
        std::string why;
        if (!platform::remoteInputAvailable(why)) GTEST_SKIP() << why;
        capture = platform::ScreenCapture::open(why);
        ASSERT_NE(capture, nullptr) << why;
    }
    void TearDown() override {
        if (quarn > 0) {
            kill(quarn, SIGKILL);
            waitpid(quarn, nullptr, 0);
        }
        if (x.running()) ScrapeTest::TearDown();
    }

    // The child keeps the test's endpoints (the loopback services) but has a data folder of its own.
    void start() {
        // The program counts its frames and mouse button events on its window for the clicks' waits.
        std::vector<std::string> environment = {"QUARN_DATA_DIR=" + dir.path(), "QUARN_FRAME_COUNTER=1"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            if (entry.rfind("QUARN_", 0) == 0 && entry.rfind("QUARN_DATA_DIR=", 0) != 0) environment.push_back(entry);
        }
        quarn = test::startQuarn(environment, output).pid;
    }

    // What the program printed and logged, and what ScreenScraper was asked, for a failure message.
    std::string quarnOutput() const {
        std::string text, log;
        readFile(output, text);
        readFile(dir.file("quarn.log"), log);
        for (const RecordedRequest& request : api.requests()) text += "asked: " + request.target + "\n";
        return text + log;
    }

    Screen grab() {
        platform::ScreenImage image;
        if (!capture->grab(image)) return {};
        return test::screenPixelsOf(image);
    }

    // Grabs the screen until `look` finds what it looks for (60 s at most).
    template <typename Look>
    auto waitFor(Look&& look) -> decltype(look(std::declval<const Screen&>())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            last = grab();
            if (auto found = look(last)) return found;
            if (std::chrono::steady_clock::now() > deadline) {
                last.savePng(std::string(QUARN_ARTIFACTS_DIR) + "/covers_chooser_in_quarn_failed.png");
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Waits (60 s at most) until the program has taken every mouse button event made for it and
    // drawn `frames` frames after that.
    void settle(uint64_t frames) {
        std::vector<uint32_t> counts;
        const auto read = [&] {
            counts = frameCounter.read(quarn);
            return counts.size() == 3;
        };
        ASSERT_TRUE(test::eventually([&] { return read() && counts[2] >= buttonsMade; }, std::chrono::seconds(60)))
            << "Quarn took " << (counts.size() == 3 ? counts[2] : 0) << " of the " << buttonsMade
            << " mouse button events made\n"
            << quarnOutput();
        EXPECT_EQ(counts[2], buttonsMade) << "Quarn took more mouse button events than were made";
        const uint64_t until = counts[0] + frames;
        ASSERT_TRUE(test::eventually([&] { return read() && counts[0] >= until; }, std::chrono::seconds(60)))
            << quarnOutput();
    }
    // As a person clicks: the program sees the pointer there in a frame before the press, and
    // takes the press before the release.
    void click(int left, int top) {
        ASSERT_TRUE(platform::moveCursorTo(left, top));
        ASSERT_NO_FATAL_FAILURE(settle(2));
        for (const bool down : {true, false}) {
            ASSERT_TRUE(platform::pressMouseButton(platform::RemoteButton::kLeft, down));
            ++buttonsMade;
            ASSERT_NO_FATAL_FAILURE(settle(2));
        }
    }

    test::PrivateXServer x{1280, 800};
    test::WindowCounter frameCounter{x.display(), platform::kFrameCounterProperty};
    uint32_t buttonsMade = 0;
    std::unique_ptr<platform::ScreenCapture> capture;
    pid_t quarn = -1;
    std::string output = dir.file("quarn-output.txt");
    Screen last;
};

TEST_F(ConsoleChooserEndToEnd, AScannedGameOnThreeSystemsIsPinnedByTheUsersChoice) {
    // The library: one emulator and its game folder with one game not yet in it.
    test::seed(store, Emulator{.id = "emu", .name = "Emulator", .supportedFileTypesCSV = "sfc",
                               .screenScraperSystemId = 4});
    test::seed(store, GameFolder{.id = "roms", .emulatorID = "emu", .folderPath = file("roms"),
                                 .folderPurpose = "games"});
    test::writeTestFile(file("roms/Secret of Mana.sfc"), "ROM");
    store.close();

    // ScreenScraper finds it on three other systems under names that tie; the developer and user logins are
    // in the keyring (secrets) and the settings (ids), as the page saves them.
    signInScreenScraper();
    std::vector<std::string> games;
    const int systems[] = {9, 10, 12};
    const char* const names[] = {"Secret of Mana DS", "Secret of Mana GB", "Secret of Mana GBA"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/medias/" + std::to_string(i) + ".png";
        media.reply(path, test::bytesReply(test::solidPng(60, 84, kCandidateCovers[i].r, kCandidateCovers[i].g,
                                                          kCandidateCovers[i].b)));
        std::string game = screenScraperGame(i + 1, systems[i], names[i]);
        game.insert(game.size() - 1, R"(,"medias":[{"type":"box-2D","region":"wor","url":")" + media.url(path) +
                                         R"("}])");
        games.push_back(game);
    }
    api.reply(kSearch, jsonReply(searchAnswer(games)));
    api.handle(kInfo, [this](const RecordedRequest& r) {
        // The file itself is unknown to it.
        if (r.param("gameid").empty()) return jsonReply("{}", 404);
        return jsonReply(infoAnswer(screenScraperGame(std::stoi(r.param("gameid")), std::stoi(r.param("systemeid")),
                                                      "Secret of Mana", "/medias/chosen.png")));
    });
    test::writeTestFile(dir.file("settings.json"),
                        R"({"FirstRun.ChecksShown": true, "Window.Placement": [0, 0, 1280, 800, 0],
                            "Metadata.ScreenScraper.DevID": "devel", "Metadata.ScreenScraper.UserID": "player"})");

    start();
    ASSERT_GT(quarn, 0);
    // "Scan Paths" is the accent button of its size on the screen (the selected tab joins the tab
    // bar's line, the check marks are smaller).
    const std::optional<Box> scan =
        waitFor([](const Screen& s) { return s.find(kAccentButton, 12, 50, 300, 15, 60); });
    ASSERT_TRUE(scan) << quarnOutput();
    EXPECT_TRUE(api.requests().empty()) << "nothing is scraped before the scan";
    ASSERT_NO_FATAL_FAILURE(click(scan->centreX(), scan->centreY()));

    ASSERT_TRUE(platform::moveCursorTo(2, last.height - 2));

    // The scan says what it added in a message, whose "OK" has the keyboard's focus ring in the accent
    // colour; the scrape that follows asks the user.
    const std::optional<Box> ok = waitFor([](const Screen& s) -> std::optional<Box> {
        // The ring's rounded corners part its top and bottom edges from its sides.
        std::vector<Box> edges;
        for (const Box& box : s.areas(kFocusRing, 12)) {
            if (box.width() >= 100 && box.width() <= 200 && box.height() <= 4) edges.push_back(box);
        }
        if (edges.size() != 2 || edges[1].top - edges[0].bottom < 20) return std::nullopt;
        return Box{edges[0].left, edges[0].top, edges[1].right, edges[1].bottom};
    });
    ASSERT_TRUE(ok) << quarnOutput();
    ASSERT_NO_FATAL_FAILURE(click(ok->centreX(), ok->centreY()));
    ASSERT_TRUE(platform::moveCursorTo(2, last.height - 2));

    // The candidates' covers arrive one by one: wait until all three are on the screen.
    const std::optional<Box> first = waitFor([](const Screen& s) -> std::optional<Box> {
        for (const Rgb& colour : kCandidateCovers) {
            if (!s.find(colour, 10, 100, 160, 140, 220)) return std::nullopt;
        }
        return s.find(kCandidateCovers[0], 10, 100, 160, 140, 220);
    });
    last.savePng(std::string(QUARN_ARTIFACTS_DIR) + "/covers_chooser_in_quarn.png");
    ASSERT_TRUE(first) << "the chooser never came up with all three candidates' covers (see the picture)\n"
                       << quarnOutput();
    for (const RecordedRequest& request : api.requests(kInfo)) {
        EXPECT_EQ(request.param("gameid"), "") << "no game is looked up while the user decides";
    }

    // "This one" is the button under the first cover: the first rows below it in the button colour.
    std::optional<Box> button;
    for (int y = first->bottom + 1; y < last.height && y < first->bottom + 200; ++y) {
        int inColour = 0;
        for (int column = first->left; column <= first->right; ++column) inColour += last.near(column, y, kButton, 6);
        const bool row = inColour * 10 >= first->width() * 9;
        if (row && !button) button = Box{first->left, y, first->right, y};
        if (row) button->bottom = y;
        if (!row && button) break;
    }
    ASSERT_TRUE(button) << "no button under the first candidate";
    ASSERT_NO_FATAL_FAILURE(click(button->centreX(), button->centreY()));

    // The scrape of the chosen game looks it up and then fetches its cover: its last request.
    ASSERT_TRUE(media.waitForRequests("/medias/chosen.png", 1)) << quarnOutput();
    std::vector<RecordedRequest> infos;
    for (const RecordedRequest& request : api.requests(kInfo)) {
        if (!request.param("gameid").empty()) infos.push_back(request);
    }
    ASSERT_EQ(infos.size(), 1u) << quarnOutput();
    EXPECT_EQ(infos[0].param("gameid"), "1");
    EXPECT_EQ(infos[0].param("systemeid"), "9");

    // The program ends the orderly way and the library keeps the pinned ids.
    ASSERT_EQ(kill(quarn, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(quarn, &status, 0), quarn);
    quarn = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << quarnOutput();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    StoreLock lock(store.mutex);
    ASSERT_EQ(store.games.size(), 1u);
    EXPECT_EQ(store.games[0].title, "Secret of Mana");
    EXPECT_EQ(store.games[0].screenScraperGameId, 1);
    EXPECT_EQ(store.games[0].screenScraperSystemId, 9);
    EXPECT_FALSE(store.games[0].screenScraperSelectionSkipped);
}

}  // namespace
}  // namespace qn
