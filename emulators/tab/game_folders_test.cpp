/*
 * Checks the folder rules against the fixture's store: which clipboard text counts as a folder,
 * how ranks are given, kept and renumbered, and how pending paths become records. Messages to the
 * user are read from the message queue, and a removal is confirmed by answering the queued
 * question and then running the main-thread tasks. Most added paths need not exist on disk,
 * because only pasted text is checked for that.
 */
#include "emulators/tab/game_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "emulators/tab/test_support/tab_fixture.h"
#include "foundation/paths.h"
#include "foundation/task_queue.h"
#include "library/model/model_tables.h"
#include "platform/desktop.h"
#include "platform/machine.h"

namespace qn {
namespace {

class GameFolders : public test::TabFixture {
protected:
    // Copies path and rank out under the lock, so the result stays good after later changes to the
    // store. It reads the emulator "snes", the id the tests here use.
    std::vector<std::pair<std::string, int32_t>> ranked(FolderPurpose purpose) {
        StoreLock lock(store.mutex);
        std::vector<std::pair<std::string, int32_t>> list;
        for (const GameFolder* f : foldersOfPurpose(store, "snes", purpose)) list.emplace_back(f->folderPath, f->sortOrder);
        return list;
    }
};

TEST_F(GameFolders, TextFromTheClipboardMustNameAnExistingFolder) {
    const std::string folder = dir.path() + "/Games Folder";
    ASSERT_TRUE(createDirectories(folder));
    std::string message;
    EXPECT_FALSE(folderPathFromText(nullptr, message));
    EXPECT_EQ(message, "Clipboard is empty. Copy a folder path first.");
    // Only white space counts as empty, the same as the null clipboard above.
    EXPECT_FALSE(folderPathFromText(" \n ", message));
    EXPECT_EQ(message, "Clipboard is empty. Copy a folder path first.");
    EXPECT_FALSE(folderPathFromText("\"/no/such/folder/\"", message));
    // The message shows the cleaned path, without the quotes and the final slash that were pasted.
    EXPECT_EQ(message, "The pasted value is not an existing folder path:\n/no/such/folder");
    EXPECT_EQ(folderPathFromText(("\"" + folder + "/\"").c_str(), message), folder);
    // The folder's name has a space in it, which must come back unchanged from the file URI.
    EXPECT_EQ(folderPathFromText(platform::fileUri(folder).c_str(), message), folder);
}

TEST_F(GameFolders, RanksPerPurposeRefusesDuplicatesAndKeepsGaps) {
    // Held for the whole test because foldersOfPurpose is called directly below. The functions
    // under test lock again on this thread, which works only with a recursive lock.
    StoreLock lock(store.mutex);
    addEmulator({.id = "snes", .name = "SNES"});
    std::string error;
    EXPECT_TRUE(addGameFolder("SNES", FolderPurpose::Games, "/mnt/a/"));  // emulator ids ignore case
    EXPECT_TRUE(addGameFolder("snes", FolderPurpose::Games, "/mnt/b"));
    EXPECT_TRUE(addGameFolder("snes", FolderPurpose::Games, "/mnt/c"));
    // Another spelling of "/mnt/a", refused although the text differs from the one added first.
    EXPECT_FALSE(addGameFolder("snes", FolderPurpose::Games, "/mnt//a/.", &error));
    EXPECT_EQ(error, "That path is already added for this emulator.");
    // The same folder may hold covers too; file names are case-sensitive here, so "/mnt/A" is another folder.
    EXPECT_TRUE(addGameFolder("snes", FolderPurpose::Covers, "/mnt/a"));
    EXPECT_TRUE(addGameFolder("snes", FolderPurpose::Games, "/mnt/A"));

    using Ranks = std::vector<std::pair<std::string, int32_t>>;
    // The refused duplicate used up no rank, so "/mnt/A" gets 3. The cover folder is counted on
    // its own and starts at 0.
    EXPECT_EQ(ranked(FolderPurpose::Games), (Ranks{{"/mnt/a", 0}, {"/mnt/b", 1}, {"/mnt/c", 2}, {"/mnt/A", 3}}));
    EXPECT_EQ(ranked(FolderPurpose::Covers), (Ranks{{"/mnt/a", 0}}));
    {
        StoreLock again(store.mutex);
        for (const GameFolder& f : store.folders) {
            // The condition picks the expected text: "covers" for the cover folder, and an empty
            // string for the game folders.
            EXPECT_EQ(f.folderPurpose, folderPurposeFromString(f.folderPurpose) == FolderPurpose::Covers ? "covers" : "");
            EXPECT_GT(f.dateAdded, 0.0);
        }
    }

    // Removing the middle one asks first; the gap stays and the next folder still goes last.
    const std::string middle = foldersOfPurpose(store, "snes", FolderPurpose::Games)[1]->id;
    // This only queues the question; the folder is still in the store until the Remove action has
    // run.
    confirmRemove(middle, "game folder");
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "Remove selected game folder path?");
    EXPECT_EQ(ui::queuedMessages().front().body,
              "This only removes the saved path from Quarn. Files on disk are not deleted.");
    EXPECT_TRUE(ui::queuedMessages().front().danger);
    ui::answerFrontMessage(ui::MessageAnswer::Action);
    // The answer alone is not relied on: the tasks are run as well before the test looks at the
    // result.
    ui::runMainThreadTasks();
    EXPECT_TRUE(addGameFolder("snes", FolderPurpose::Games, "/mnt/d"));
    // Ranks 0, 2 and 3 were left, so the new folder gets 3 + 1 = 4 and the gap at 1 stays.
    EXPECT_EQ(ranked(FolderPurpose::Games), (Ranks{{"/mnt/a", 0}, {"/mnt/c", 2}, {"/mnt/A", 3}, {"/mnt/d", 4}}));
}

TEST_F(GameFolders, MovingRenumbersThePurposeInItsNewOrder) {
    addEmulator({.id = "snes", .name = "SNES"});
    for (const char* path : {"/g/1", "/g/2", "/g/3"}) addGameFolder("snes", FolderPurpose::Games, path);
    addGameFolder("snes", FolderPurpose::Covers, "/c/1");
    // The order goes from 1, 2, 3 to 1, 3, 2 here, and to 3, 1, 2 with the next move.
    moveGameFolder("snes", FolderPurpose::Games, 2, -1);
    moveGameFolder("snes", FolderPurpose::Games, 1, -1);
    moveGameFolder("snes", FolderPurpose::Games, 0, -1);  // already first: nothing
    moveGameFolder("snes", FolderPurpose::Games, 2, +1);  // already last: nothing
    using Ranks = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_EQ(ranked(FolderPurpose::Games), (Ranks{{"/g/3", 0}, {"/g/1", 1}, {"/g/2", 2}}));
    // Moves among the game folders leave the ranks of other purposes alone.
    EXPECT_EQ(ranked(FolderPurpose::Covers), (Ranks{{"/c/1", 0}}));
}

TEST_F(GameFolders, PendingFoldersRefuseDuplicatesAndBecomeRankedGameFolders) {
    std::vector<std::string> pending;
    EXPECT_TRUE(addPendingFolder(pending, "/mnt/one/"));
    EXPECT_TRUE(addPendingFolder(pending, "/mnt/two"));
    EXPECT_TRUE(ui::queuedMessages().empty());
    // Comes down to "/mnt/one", which the list already holds from "/mnt/one/"; the refusal puts
    // one message in the queue and leaves the list as it was.
    EXPECT_FALSE(addPendingFolder(pending, "/mnt/./one"));
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "Paste path");
    EXPECT_EQ(ui::queuedMessages().front().body, "That folder is already in the list.");
    EXPECT_EQ(pending, (std::vector<std::string>{"/mnt/one", "/mnt/two"}));

    addEmulator({.id = "snes", .name = "SNES"});
    addPendingFolders("snes", pending);
    using Ranks = std::vector<std::pair<std::string, int32_t>>;
    // The pending order is kept as ranks 0 and 1.
    EXPECT_EQ(ranked(FolderPurpose::Games), (Ranks{{"/mnt/one", 0}, {"/mnt/two", 1}}));
}

}  // namespace
}  // namespace qn
