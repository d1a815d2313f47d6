/*
 * Runs the start-up job on the test's own thread against a temporary library and checks which
 * games stay and what the user is told. Each test seeds the store, calls runStartupJob, then runs
 * the main-thread tasks, because the notice enters the message queue only when its posted task
 * runs.
 */
#include "app/background_services.h"

#include <gtest/gtest.h>

#include "app/ui/messages.h"
#include "foundation/task_queue.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"

namespace qn {
namespace {

class StartupJob : public ::testing::Test, protected test::TempLibrary {
protected:
    StartupJob() : TempLibrary("quarn-startup-job") {}

    void SetUp() override {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
        // Tasks still waiting from before would otherwise run inside the test's own
        // runMainThreadTasks and could add messages to the ones it counts.
        ui::runMainThreadTasks();
    }
    void TearDown() override {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    }
};

TEST_F(StartupJob, OrphansAreRemovedAndTheUserIsToldOnceOnTheUiThread) {
    test::seed(Store::instance(), Emulator{.id = "kept", .name = "Kept"});
    test::seed(Store::instance(), Game{.id = "a", .title = "a", .emulatorIDString = "deleted"});
    test::seed(Store::instance(), Game{.id = "b", .title = "b", .emulatorIDString = "deleted"});
    test::seed(Store::instance(), Game{.id = "c", .title = "c", .emulatorIDString = "deleted"});
    // A game that names no emulator is no orphan: of the five games a, b and c point at the
    // unseeded "deleted", so pc and d stay.
    test::seed(Store::instance(), Game{.id = "pc", .title = "pc"});
    test::seed(Store::instance(), Game{.id = "d", .title = "d", .emulatorIDString = "kept"});

    runStartupJob();
    EXPECT_EQ(Store::instance().games.size(), 2u);
    EXPECT_TRUE(ui::queuedMessages().empty());  // the notice travels through the task queue
    ui::runMainThreadTasks();
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    const ui::Message& notice = ui::queuedMessages()[0];
    EXPECT_EQ(notice.title, "Library cleanup");
    EXPECT_EQ(notice.body,
              "Removed 3 orphan game(s) from the library. These entries referenced missing emulators and could "
              "appear as ghost games.");
    EXPECT_FALSE(notice.help);
    EXPECT_FALSE(notice.action);
}

// With nothing removed the count is 0 and the job posts no notice, so the queue stays empty even
// after the tasks have run.
TEST_F(StartupJob, ACleanLibraryShowsNothing) {
    test::seed(Store::instance(), Game{.id = "pc", .title = "pc"});
    runStartupJob();
    ui::runMainThreadTasks();
    EXPECT_TRUE(ui::queuedMessages().empty());
    EXPECT_EQ(Store::instance().games.size(), 1u);
}

}  // namespace
}  // namespace qn
