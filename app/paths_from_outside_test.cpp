// Every function of the Library and Emulators tabs that takes a path from outside the program (a
// picker, the clipboard, a typed field, a list made earlier) with a path that is not valid UTF-8,
// as names on old drives often are: each says so, changes nothing and throws nothing. The library
// and the settings keep only text, and such a path used to end in the store's serialiser. Here
// because only the program links both tabs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ui/file_dialogs.h"
#include "app/ui/messages.h"
#include "emulators/blocked_games.h"
#include "emulators/tab/edit_emulator_dialog.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/new_emulator_form.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/ui/add_pc_game.h"
#include "library/ui/game_details.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

const std::string kBadPath = "/home/me/Games/Caf\xE9/Game \xFF.sh";

class PathsFromOutside : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
        forgetMessages();
        emulatorsTabState() = EmulatorsTabState{};
        test::seed(store, Emulator{.id = "emu", .name = "Emu", .executablePath = "/usr/games/emu"});
        test::seed(store, Game{.id = "pc", .title = "PC", .romPath = "/home/me/Games/PC/pc.sh"});
    }
    void TearDown() override {
        forgetMessages();
        emulatorsTabState() = EmulatorsTabState{};
        store.close();
    }
    static void forgetMessages() {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
    }

    // What the library holds, as text to compare.
    std::string library() {
        StoreLock lock(store.mutex);
        std::string text;
        for (const Game& game : store.games) text += "game " + game.id + " " + game.romPath + "\n";
        for (const Emulator& emulator : store.emulators) text += "emulator " + emulator.id + " " + emulator.executablePath + "\n";
        for (const GameFolder& folder : store.folders) text += "folder " + folder.folderPath + "\n";
        return text;
    }

    test::TempDir dir{"quarn-paths-from-outside"};
    Store& store = Store::instance();
};

TEST_F(PathsFromOutside, APathThatIsNotUtf8IsRefusedWithAMessageAndChangesNothing) {
    const std::string said = ui::notUtf8Message(kBadPath);
    struct Case {
        const char* function;
        // Calls it with the path; true when it answered with its refusal.
        std::function<bool(std::string& error)> call;
        bool messageShown;  // else the refusal's text is in `error`
    };
    const Case cases[] = {
        {"addPcGameAt", [](std::string&) { return addPcGameAt(kBadPath) == AddPcGameResult::NotUtf8; }, true},
        {"addGameFolder with an error text",
         [](std::string& error) { return !addGameFolder("emu", FolderPurpose::Games, kBadPath, &error); }, false},
        {"addGameFolder", [](std::string&) { return !addGameFolder("emu", FolderPurpose::Covers, kBadPath); }, true},
        {"addPendingFolder",
         [](std::string&) {
             std::vector<std::string> pending;
             return !addPendingFolder(pending, kBadPath) && pending.empty();
         },
         true},
        {"addPendingFolders", [](std::string&) { addPendingFolders("emu", {kBadPath}); return true; }, true},
        {"folderPathFromText",
         [](std::string& error) { return !folderPathFromText(kBadPath.c_str(), error); }, false},
        {"editPcGamePath",
         [this](std::string&) {
             StoreLock lock(store.mutex);
             return !editPcGamePath(*store.findGame("pc"), kBadPath);
         },
         true},
        {"addEmulatorFromForm",
         [](std::string&) {
             emulatorsTabState().newName = "New";
             emulatorsTabState().newExecutablePath = kBadPath;
             return addEmulatorFromForm().empty();
         },
         true},
        {"saveEditedEmulator",
         [](std::string&) {
             EmulatorsTabState& state = emulatorsTabState();
             state.editId = "emu";
             state.editName = "Emu";
             state.editExecutablePath = kBadPath;
             return !saveEditedEmulator() && state.editId == "emu";  // the window stays open
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const std::string before = library();
        const std::set<std::string> blocked = blockedGameKeys();
        std::string error;
        bool refused = false;
        EXPECT_NO_THROW(refused = c.call(error));
        EXPECT_TRUE(refused);
        EXPECT_EQ(library(), before);
        EXPECT_EQ(blockedGameKeys(), blocked);
        if (c.messageShown) {
            ASSERT_EQ(ui::queuedMessages().size(), 1u);
            EXPECT_EQ(ui::queuedMessages().front().title, "Unusable name");
            EXPECT_EQ(ui::queuedMessages().front().body, said);
        } else {
            EXPECT_EQ(error, said);
            EXPECT_TRUE(ui::queuedMessages().empty());
        }
        forgetMessages();
    }
    EXPECT_NE(said.find("not valid UTF-8"), std::string::npos);
    EXPECT_NE(said.find("Rename"), std::string::npos);
}

}  // namespace
}  // namespace qn
