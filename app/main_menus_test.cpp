/*
 * Runs the menus' actions without drawing anything and checks what they leave behind: the selected
 * section and tab request, the queued messages, the close request and the state of the library.
 * These are shared by the whole process, so tests clear what they are about to check, and several
 * put it back afterwards. The last test follows a damaged library from its load through a
 * cancelled message, refused changes and the rebuild, and its steps depend on that order.
 */
#include "app/main_menus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/help_topics.h"
#include "app/library_damage.h"
#include "app/main_window.h"
#include "app/ui/first_run_checks.h"
#include "app/ui/messages.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "library/model/library_load.h"
#include "library/model/test_support/damaged_library.h"
#include "library/scan/scanner.h"
#include "library/ui/library_tab.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

// Finds a row by its exact label, dots included, and skips separators, whose null label strcmp
// must not be given. An unknown label fails the test but still returns a row; its null action
// makes chooseSettingsItem do nothing, so the test can go on.
const MenuItem& settingsItem(const char* label) {
    for (const MenuItem& item : settingsMenuItems()) {
        if (item.label != nullptr && std::strcmp(item.label, label) == 0) return item;
    }
    // Static because the function returns a reference to it.
    static const MenuItem none{nullptr, nullptr};
    ADD_FAILURE() << "no item " << label;
    return none;
}

TEST(SettingsMenu, EachSectionItemSelectsItsSectionAndSwitchesToTheLibrary) {
    struct Case {
        const char* label;
        Section section;
    };
    const Case cases[] = {
        {"Cover Art and Metadata...", Section::CoverArt},
        {"Support...", Section::Support},
        {"Storefront Manager...", Section::StorefrontManager},
        {"ROMM...", Section::Romm},
    };
    for (const Case& c : cases) {
        ui::WindowState& state = ui::windowState();
        // Each round starts on another tab with no request pending, so a request seen after the
        // call comes from this item and not from the round before.
        state.currentTab = Tab::Streaming;
        state.tabRequestPending = false;
        chooseSettingsItem(settingsItem(c.label));
        EXPECT_EQ(selectedSection(), c.section) << c.label;
        EXPECT_TRUE(state.tabRequestPending) << c.label;
        EXPECT_EQ(state.requestedTab, Tab::Library) << c.label;
    }
    // Later tests share this window state and get it back at its defaults.
    ui::windowState() = ui::WindowState();
}

TEST(SettingsMenu, FirstRunChecksOpensItsWindow) {
    // Cleared first, so that the true below can only come from the action.
    input::firstRunChecksOpen = false;
    chooseSettingsItem(settingsItem("First-Run Checks..."));
    EXPECT_TRUE(input::firstRunChecksOpen);
    input::firstRunChecksOpen = false;
}

TEST(SettingsMenu, ItemsAndSeparatorsInOrder) {
    std::vector<std::string> labels;
    // A separator is written as "-", so the comparison also catches one that is moved, added or
    // dropped.
    for (const MenuItem& item : settingsMenuItems()) labels.push_back(item.label ? item.label : "-");
    EXPECT_EQ(labels, (std::vector<std::string>{"Cover Art and Metadata...", "Support...", "Storefront Manager...",
                                                "ROMM...", "-", "First-Run Checks...", "-", "Sound Effects..."}));
}

TEST(HelpMenu, ATopicIsQueuedAsAHelpMessageBehindOneAlreadyShowing) {
    while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    // The indexes used here, such as 3 for "Missing Orphan Games", hold only for this list; adding
    // or moving a topic means changing them too.
    ASSERT_EQ(helpTopics().size(), 8u);
    EXPECT_STREQ(helpTopics()[0].title, "RetroArch Launch Arguments");
    EXPECT_STREQ(helpTopics()[6].title, "Controller Navigation");

    // An ordinary message goes in first, so the help message must land behind it at index 1 and
    // not replace it.
    ui::showMessage("Launch failed", "The game file is missing.");
    showHelpTopic(3);
    ASSERT_EQ(ui::queuedMessages().size(), 2u);
    const ui::Message& help = ui::queuedMessages()[1];
    EXPECT_EQ(help.title, "Missing Orphan Games");
    EXPECT_TRUE(help.help);
    EXPECT_FALSE(help.action);
    // rfind with position 0 can match only at the start, so this tests how the body begins.
    EXPECT_EQ(help.body.rfind("Why this exists:\n", 0), 0u);
    showHelpTopic(99);  // no such topic
    EXPECT_EQ(ui::queuedMessages().size(), 2u);
    while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
}

// strstr matches parts of words and minds case: "WindowsApps" would fail here, "windows" would
// not.
TEST(HelpMenu, NoTopicNamesAWindowsOnlyThing) {
    for (const HelpTopic& topic : helpTopics()) {
        for (const char* word : {"Windows", "Explorer", "Credential Manager", ".dll", "C:\\", "XInput", "ViGEm"}) {
            EXPECT_EQ(std::strstr(topic.body, word), nullptr) << topic.title << ": " << word;
            EXPECT_EQ(std::strstr(topic.title, word), nullptr) << topic.title << ": " << word;
        }
    }
}

TEST(FileMenu, ExitClosesTheWindowOnTheNextTurnOfTheLoop) {
    // Taking the request also clears it, so one left by an earlier test can't make the last check
    // pass.
    takeMainWindowCloseRequest();
    const auto& items = fileMenuItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_STREQ(items[0].label, "Open Data Folder");
    EXPECT_EQ(items[1].label, nullptr);
    EXPECT_STREQ(items[2].label, "Exit");
    items[2].action();
    EXPECT_TRUE(takeMainWindowCloseRequest());
}

// After Cancel on the damage message the library stays damaged and saves nothing: File > Rebuild
// Library... brings the message back, and every refused change says why and names that way out.
TEST(FileMenu, RebuildLibraryIsOfferedUntilTheDamagedLibraryIsRebuilt) {
    assertUiThread();
    while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    test::TempDir dir("quarn-rebuild-menu");
    const std::string library = dir.file("GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeDamagedLibrary(library, 2000, why)) << why;
    // The shared store and not a local one, because scanner::scan below is called without being
    // given a store.
    Store& store = Store::instance();
    LibraryError error;
    // Load::Later opens the file without reading its games, which leaves time to set up
    // watchLibraryDamage before the load finds the damage.
    ASSERT_TRUE(store.open(library, error, Store::Load::Later)) << error.text();
    watchLibraryDamage(store);
    EXPECT_FALSE(libraryRebuildOffered()) << "nothing is known to be damaged before the load";
    ASSERT_TRUE(startLibraryLoad(store, [] {}).waitFor(std::chrono::seconds(60)));
    // Runs the tasks handed to the UI thread until one of them queues a message. If 60 seconds
    // pass without a task it gives an empty title, so the comparison fails instead of reading the
    // front of an empty queue.
    const auto nextMessage = [] {
        while (ui::queuedMessages().empty() && ui::waitForMainThreadTasks(std::chrono::seconds(60))) {
            ui::runMainThreadTasks();
        }
        return ui::queuedMessages().empty() ? std::string() : ui::queuedMessages().front().title;
    };
    ASSERT_EQ(nextMessage(), "Library file damaged");
    ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    EXPECT_TRUE(libraryRebuildOffered());
    EXPECT_FALSE(libraryRebuildRunning());

    const std::string wayOut = "File > Rebuild Library... rebuilds it";
    {
        // Held for this block only, so the lock is free again while the scan and the rebuild below
        // run.
        StoreLock lock(store.mutex);
        EXPECT_FALSE(store.batch([&] { store.deleteGame("game-1"); }));
    }
    const std::vector<StatusMessage> status = recentStatus();
    ASSERT_FALSE(status.empty());
    // The refused batch must be the last thing to write a status line, since only the newest one
    // is read here.
    EXPECT_EQ(status.back().text.rfind("Could not save the library changes: the library file is damaged", 0), 0u)
        << status.back().text;
    EXPECT_NE(status.back().text.find(wayOut), std::string::npos) << status.back().text;
    // A scan tells of the refusal by throwing, where the batch returned false; coming back
    // normally is the failure.
    try {
        scanner::scan();
        ADD_FAILURE() << "a scan of a damaged library kept its changes";
    } catch (const std::exception& refused) {
        EXPECT_NE(std::string(refused.what()).find(wayOut), std::string::npos) << refused.what();
        // The sentence ends after the menu item's dots, not on four of them.
        EXPECT_EQ(std::string(refused.what()).find("...."), std::string::npos) << refused.what();
    }

    // Brings back the message cancelled above. Answering it with Action stands for pressing its
    // "Rebuild Library" button, and the next message comes only once the rebuild is over.
    offerLibraryRebuild();
    ASSERT_EQ(nextMessage(), "Library file damaged");
    EXPECT_EQ(ui::queuedMessages().front().buttonLabel, "Rebuild Library");
    ui::answerFrontMessage(ui::MessageAnswer::Action);
    EXPECT_EQ(nextMessage(), "Library rebuilt") << ui::queuedMessages().front().body;
    ui::answerFrontMessage(ui::MessageAnswer::Ok);
    EXPECT_FALSE(libraryRebuildOffered()) << "the rebuilt library needs no rebuild";
    StoreLock lock(store.mutex);
    EXPECT_FALSE(store.damage().has_value());
    // The shared store outlives this test while the temporary folder does not, so the library is
    // closed before its file goes.
    store.close();
}

}  // namespace
}  // namespace qn
