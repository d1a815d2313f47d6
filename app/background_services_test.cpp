#include "app/background_services.h"

#include <gtest/gtest.h>

#include "app/ui/messages.h"
#include "foundation/task_queue.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

class StartupJob : public ::testing::Test {
protected:
    void SetUp() override {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
        ui::runMainThreadTasks();
        std::string error;
        ASSERT_TRUE(Store::instance().open(dir.file("GameLibrary.db"), error)) << error;
    }
    void TearDown() override {
        Store::instance().close();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    }
    static void addGame(const std::string& id, const std::string& emulatorId) {
        Game g;
        g.id = id;
        g.title = id;
        g.emulatorIDString = emulatorId;
        ASSERT_TRUE(Store::instance().upsertGame(g));
    }
    qn::test::TempDir dir;
};

TEST_F(StartupJob, OrphansAreRemovedAndTheUserIsToldOnceOnTheUiThread) {
    Emulator kept;
    kept.id = "kept";
    kept.name = "Kept";
    ASSERT_TRUE(Store::instance().upsertEmulator(kept));
    addGame("a", "deleted");
    addGame("b", "deleted");
    addGame("c", "deleted");
    addGame("pc", "");
    addGame("d", "kept");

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

TEST_F(StartupJob, ACleanLibraryShowsNothing) {
    addGame("pc", "");
    runStartupJob();
    ui::runMainThreadTasks();
    EXPECT_TRUE(ui::queuedMessages().empty());
    EXPECT_EQ(Store::instance().games.size(), 1u);
}

}  // namespace
}  // namespace qn
