// The ROMM page in headless ImGui frames, against the loopback stand-in server, a real store file
// and the session's keyring. Presses are mouse clicks on the items.
#include "romm/ui/romm_page.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <condition_variable>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/test_support/headless_mouse.h"
#include "app/ui/messages.h"
#include "foundation/jobs.h"
#include "foundation/settings.h"
#include "foundation/task_queue.h"
#include "library/model/test_support/seed.h"
#include "romm/connection.h"
#include "romm/library_actions.h"
#include "romm/platform_links.h"
#include "romm/romm_state.h"
#include "romm/test_support/romm_test_fixture.h"
#include "romm/server_api.h"

namespace qn {
namespace {

using Fake = test::FakeRommServer;
using nlohmann::json;

// Takes one piece of text at a time, so a test can check for several pieces of a frame without
// fixing their order on the page.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Drives the page as a user would: frame() draws it and returns its text, click() builds on
// frame(), and settle() brackets a background job with two frames. A test sets the page state or
// clicks, then reads the returned text, the settings or the server's list of requests.
class RommPage : public test::RommFixture {
protected:
    void SetUp() override {
        RommFixture::SetUp();
        // Page state and message queue outlive a single test. Without this reset, a typed field,
        // an error or an unanswered question from the test before would show up in this one.
        rommPageState() = RommPageState{};
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
        // The tests rely on these numbers: ids 1 and 2 are the keys of the platform links, and "2
        // platform(s)" and "30 game(s)" are looked for in the drawn text.
        server.setPlatforms(json::array({Fake::platform(1, "Nintendo Entertainment System", "nes", 12),
                                         Fake::platform(2, "Super Nintendo", "snes", 30)}));
        // Only the first action is filled in, and it merely counts. It captures this fixture, so
        // TearDown has to replace it before the object goes away.
        romm::setLibraryActions({[this] { ++syncsStarted; }, {}, {}, {}});
    }

    void TearDown() override {
        // Jobs the page started report back through the UI queue; nothing may be left to run.
        jobRunner().waitUntilIdle(std::chrono::seconds(20));
        // Runs the tasks which finished jobs have queued, while the ImGui context, the actions and
        // the base fixture are still there. Doing it after the next two lines would run them
        // against a fixture already taken down.
        frame();
        romm::setLibraryActions({});
        RommFixture::TearDown();
    }

    // One frame of the page in a tall window, after the UI thread's tasks; returns the text drawn.
    std::string frame() {
        std::string text;
        imgui.frame([&] {
            // Run before the page is drawn, so that an answer queued by a finished job already
            // shows in this very frame.
            ui::runMainThreadTasks();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // The height keeps the page's items in view. An item scrolled out of the window could
            // not be hit by the mouse.
            ImGui::SetNextWindowSize(ImVec2(1280, 2000));
            ImGui::Begin("page");
            ImGui::LogToBuffer();
            drawRommPanel();
            // The text has to be copied before LogFinish, which empties ImGui's log buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }

    // A frame (which may start the page's connection test), then the frame after the test has
    // answered, which takes the answer in.
    std::string settle() {
        frame();
        // An idle runner means only that the work is done. The answer still waits in the UI queue,
        // and the next frame() takes it in; that is why one frame alone would not do.
        EXPECT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)));
        const std::string text = frame();
        EXPECT_FALSE(rommPageState().connecting);
        return text;
    }

    // Clicks the item with the mouse (pressed in one frame, released in the next) and returns the
    // text of the frame after. Disabled items ignore the mouse, as for the user.
    std::string click(ImGuiWindow* window, ImGuiID id) {
        // Both helpers get frame() as a callback, because ImGui notices mouse changes only from
        // one frame to the next. One click therefore draws several frames, and the page may react
        // in any of them.
        ui::pointMouseAt(window, id, [this] { return frame(); });
        const std::string text = ui::pressMouse([this] { return frame(); });
        // Otherwise the pointer would go on hovering over the item in the frames that follow.
        ui::moveMouseAway();
        return text;
    }

    // Null until the page has been drawn once, so a test must call frame() before its first
    // clickButton() or openCombo().
    ImGuiWindow* page() { return ImGui::FindWindowByName("page"); }
    // ImGui hashes a label containing "###" from that mark on. "###rommsync" thus finds its button
    // whatever text is shown in front of it.
    std::string clickButton(const char* label) { return click(page(), page()->GetID(label)); }

    // The emulator combo of a platform's row: the table and the row each push an id.
    std::string openCombo(int32_t platformId) {
        ImGuiWindow* window = page();
        const ImGuiID table = window->GetID("rommlinks");
        // Repeats what ImGui's PushID does with an int: hash its four bytes, seeded with the
        // enclosing id. The number must stay an int32_t, since a wider type would give another id
        // and the click would miss.
        const ImGuiID row = ImHashData(&platformId, sizeof platformId, table);
        return click(window, ImHashStr("##emu", 0, row));
    }
    // An entry of the open combo: "Not linked", or an emulator's name under its id.
    std::string chooseInCombo(const std::string& name, const std::string& emulatorId = "") {
        // ImGui names combo popups by nesting depth, so the first open combo has this name
        // whichever row it belongs to.
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        EXPECT_NE(popup, nullptr);
        if (popup == nullptr) return {};
        const ImGuiID seed = emulatorId.empty() ? popup->ID : ImHashStr(emulatorId.c_str(), 0, popup->ID);
        return click(popup, ImHashStr(name.c_str(), 0, seed));
    }

    // Reaches the connected view without the form. The flag is raised before the first frame,
    // which would otherwise start a connection test of its own and add requests.
    std::string connected() {
        signIn();
        std::string why;
        EXPECT_TRUE(romm::refresh(why)) << why;
        rommPageState().autoConnectTried = true;
        return frame();
    }

    ui::HeadlessImGui imgui;
    int syncsStarted = 0;
};

TEST_F(RommPage, ConnectingFromTheFormShowsTheServerAndItsPlatforms) {
    std::string text = frame();
    EXPECT_TRUE(has(text, "Connect to list your ROMM platforms.")) << text;
    EXPECT_TRUE(server.requests().empty()) << "nothing stored: no automatic test";

    RommPageState& state = rommPageState();
    // Once the first attempt stored an address, a visit would test it by itself; that has a test
    // of its own.
    state.autoConnectTried = true;
    // Blanks rather than an empty string: an address of nothing but spaces must count as none.
    state.serverUrl = "   ";
    state.username = server.user();
    state.password = "wrong";
    clickButton("###rommconnect");
    EXPECT_TRUE(server.requests().empty()) << "a blank address cannot connect";

    // The slash is typed on purpose. The checks below expect it to survive in the field, in the
    // header line and in the stored address.
    state.serverUrl = server.url() + "/";
    clickButton("###rommconnect");
    text = settle();
    EXPECT_EQ(state.error, "ROMM rejected the username or password.");
    EXPECT_TRUE(has(text, "ROMM rejected the username or password.")) << text;

    state.password = server.secret();
    clickButton("###rommconnect");
    text = settle();
    EXPECT_EQ(state.error, "");
    EXPECT_TRUE(has(text, "ROMM 3.7.1 - 2 platform(s)")) << text;
    EXPECT_TRUE(has(text, server.url() + "/ as " + server.user())) << "the address as stored";
    EXPECT_TRUE(has(text, "Nintendo Entertainment System")) << text;
    EXPECT_TRUE(has(text, "30 game(s)")) << text;
    EXPECT_TRUE(has(text, "Not linked")) << text;
    EXPECT_TRUE(has(text, "0 in ROMM, 0 missing from ROMM, 0 in the library but not on this PC")) << text;
    EXPECT_TRUE(has(text, "Your password is stored in the system keyring.")) << text;
    EXPECT_EQ(state.password, server.secret()) << "the typed fields keep their text";

    // Counted before the click and compared afterwards, so it does not matter how many requests
    // the earlier attempts made.
    const size_t tests = server.requestsTo("/api/heartbeat").size();
    clickButton("Sign Out");
    text = frame();
    EXPECT_TRUE(has(text, "Connect to list your ROMM platforms.")) << text;
    EXPECT_EQ(state.serverUrl, server.url() + "/");
    EXPECT_EQ(romm::serverUrl(), server.url() + "/") << "the address stays stored";
    EXPECT_EQ(server.requestsTo("/api/heartbeat").size(), tests) << "no automatic test after signing out";
}

TEST_F(RommPage, TheFirstVisitTestsTheStoredConnectionOnce) {
    signIn();
    std::string why;
    // Makes the stored sign-in one that the server refuses. The refusal shown later proves that
    // the page tested with what the keyring holds.
    ASSERT_TRUE(credentials::write("romm", "password", "changed on the server", why)) << why;
    rommPageState() = RommPageState{};
    std::string text = settle();
    EXPECT_EQ(rommPageState().serverUrl, server.url()) << "the fields start from the settings";
    EXPECT_EQ(rommPageState().password, "");
    EXPECT_TRUE(has(text, "ROMM rejected the username or password.")) << text;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(server.requestsTo("/api/heartbeat").size(), 1u) << "later frames start no further test";

    // An unreachable server: the client's own words.
    server.stop();
    rommPageState().autoConnectTried = false;
    text = settle();
    // Only the start is compared, because the rest of the message depends on how the connection
    // failed.
    EXPECT_EQ(rommPageState().error.rfind("ROMM: ", 0), 0u) << rommPageState().error;
    EXPECT_TRUE(has(text, rommPageState().error)) << text;
}

TEST_F(RommPage, ChoosingAnEmulatorLinksThePlatform) {
    test::seed(store, Emulator{.id = "mesen", .name = "mesen"});
    test::seed(store, Emulator{.id = "fceux", .name = "fceux"});
    // A link may outlive its emulator. Choosing one for platform 1 must leave this entry in the
    // settings, although its row reads "Not linked".
    romm::setLinkedEmulators(2, {"deleted-emulator"});
    connected();

    std::string text = openCombo(1);
    ASSERT_NE(ImGui::FindWindowByName("##Combo_00"), nullptr) << text;
    chooseInCombo("mesen", "mesen");
    EXPECT_EQ(Settings::instance().get("ROMM.PlatformLinks"), json({{"1", "mesen"}, {"2", "deleted-emulator"}}));
    text = frame();
    // ImGui's log puts braces around a combo's current choice, which tells it apart from the same
    // name elsewhere on the page.
    EXPECT_TRUE(has(text, "{ mesen }")) << text;
    EXPECT_TRUE(has(text, "{ Not linked }")) << "the link to a deleted emulator reads as none";

    openCombo(2);
    chooseInCombo("Not linked");
    // "Not linked" removes the platform's key instead of storing an empty value under it.
    EXPECT_EQ(Settings::instance().get("ROMM.PlatformLinks"), json({{"1", "mesen"}}));
}

TEST_F(RommPage, ABusyLibraryShowsOnlyTheHeader) {
    connected();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, done = false;
    // Holds the store's lock while the page is drawn. "held" reports that the lock is taken, and
    // "done" lets the thread give it up again.
    std::thread job([&] {
        StoreLock library(store.mutex);
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    // The lock is given up only after this frame, so a page that waited for it would hang here for
    // good.
    const std::string busy = frame();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    job.join();
    EXPECT_TRUE(has(busy, "Updating the library...")) << busy;
    EXPECT_TRUE(has(busy, "Sign Out")) << busy;
    EXPECT_FALSE(has(busy, "Link platforms to emulators")) << busy;
    EXPECT_FALSE(has(busy, "Sync Now")) << busy;
    const std::string free = frame();
    EXPECT_FALSE(has(free, "Updating the library...")) << free;
    EXPECT_TRUE(has(free, "Link platforms to emulators")) << free;
}

TEST_F(RommPage, SyncNowClearSyncAndTheAddSwitch) {
    connected();
    clickButton("###rommsync");
    EXPECT_EQ(syncsStarted, 1);

    // The counting action does not mark a sync as running, so the test claims it itself. Until
    // releaseSync() both buttons have to ignore clicks.
    ASSERT_TRUE(romm::state::claimSync());
    std::string text = frame();
    EXPECT_TRUE(has(text, "Syncing...")) << text;
    clickButton("###rommsync");
    clickButton("Clear Sync");
    EXPECT_EQ(syncsStarted, 1) << "disabled while a sync runs";
    EXPECT_TRUE(ui::queuedMessages().empty());
    romm::state::releaseSync();

    romm::state::setLastSyncText("Last sync 12:00 UTC");
    EXPECT_TRUE(has(frame(), "Last sync 12:00 UTC"));
    clickButton("Clear Sync");
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    // A reference into the queue, so its fields are read before answerFrontMessage() takes the
    // message away.
    const ui::Message& confirm = ui::queuedMessages().front();
    EXPECT_EQ(confirm.title, "Clear Sync");
    EXPECT_EQ(confirm.buttonLabel, "Clear Sync");
    EXPECT_TRUE(confirm.danger);
    ui::answerFrontMessage(ui::MessageAnswer::Action);
    text = frame();
    EXPECT_TRUE(has(text, "Cleared ROMM data from 0 game(s).")) << text;
    EXPECT_FALSE(has(text, "Last sync")) << text;

    EXPECT_FALSE(romm::addGamesNotOnPC());
    clickButton("Add games to library that are not on this PC");
    EXPECT_TRUE(romm::addGamesNotOnPC());
}

TEST(RommPageCounts, CountsStatusesAndGamesNotOnThisPc) {
    auto game = [](const std::string& status, std::optional<int32_t> rom, const std::string& path) {
        Game g;
        g.rommStatus = status;
        g.rommRomID = rom;
        g.romPath = path;
        return g;
    };
    // Three rows are "in_romm" and one is "missing", which gives the 3 and the 1. Three paths also
    // lie under /ROMM/, yet the line expects 2, so such a path alone does not make a game count as
    // not on this PC.
    const std::vector<Game> games = {game("in_romm", 1, "/ROMM/nes/a.nes"), game("in_romm", 2, "/ROMM/nes/b.nes"),
                                     game("in_romm", 3, "/"), game("missing", std::nullopt, "/x.nes"),
                                     game("", std::nullopt, "/ROMM/nes/c.nes")};
    const RommCounts counts = rommCounts(games);
    EXPECT_EQ(rommCountsLine(counts), "3 in ROMM, 1 missing from ROMM, 2 in the library but not on this PC");
}

}  // namespace
}  // namespace qn
