/*
 * Tests the rules for extensions and start folders directly, and the whole path through fileDialog
 * with a fake desktop picker. For the latter, DesktopPicker points PATH at a temporary folder
 * where each test installs a shell script named zenity, whose output and exit code play the user's
 * answer. The tests then look at the returned path, the file dialog depth and the queued messages,
 * which are state shared across the process.
 */
#include "app/ui/file_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/ui/gamepad.h"
#include "app/ui/messages.h"
#include "testing/temp_dir.h"

namespace qn::ui {
namespace {

TEST(FileDialogRules, DefaultExtensionComesFromTheFirstFilter) {
    struct Case {
        std::vector<FileFilter> filters;
        std::string extension;
    };
    // The image case shows that the last pattern of the first filter decides, and that later
    // filters are not consulted.
    const Case cases[] = {
        {{{"Configured emulators", "*.json"}}, "json"},
        {{{"Images", "*.png;*.jpg"}, {"All", "*.*"}}, "jpg"},
        {{{"All files", "*.*"}}, ""},
        {{{"Anything", "*"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(defaultExtension(c.filters), c.extension);

    const std::vector<FileFilter> json = {{"Configured emulators", "*.json"}};
    EXPECT_EQ(withDefaultExtension("/home/u/ConfiguredEmulators", json), "/home/u/ConfiguredEmulators.json");
    EXPECT_EQ(withDefaultExtension("/home/u/list.txt", json), "/home/u/list.txt");
    // A dot in a folder's name must not pass for an extension.
    EXPECT_EQ(withDefaultExtension("/home/u.v/list", json), "/home/u.v/list.json");
}

TEST(FileDialogRules, AStartFolderThatIsAFileOpensInItsFolder) {
    qn::test::TempDir dir;
    qn::test::writeTestFile(dir.file("roms/game.iso"), "x");
    EXPECT_EQ(dialogStartFolder(dir.file("roms")), dir.file("roms"));
    EXPECT_EQ(dialogStartFolder(dir.file("roms/game.iso")), dir.file("roms"));
    // Neither this path nor its parent nowhere/at exists, so nothing is left to open in.
    EXPECT_EQ(dialogStartFolder(dir.file("nowhere/at/all")), "");
    EXPECT_EQ(dialogStartFolder(""), "");
}

// A picker program of our own making on an otherwise empty PATH.
class DesktopPicker : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        // With PATH reduced to this folder, a picker installed on the machine cannot be found by
        // name and open a real dialog during the test.
        setenv("PATH", bin.path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

    void installZenity(const std::string& body) {
        const std::string script = bin.file("zenity");
        // The interpreter is given by its full path and the bodies use shell built-ins (echo,
        // exit, printf), so the scripts run despite the reduced PATH.
        qn::test::writeTestFile(script, "#!/bin/sh\n" + body + "\n");
        // Without the execute bit the script could not be started as a program.
        chmod(script.c_str(), 0755);
    }

    qn::test::TempDir bin{"quarn-bin"};
    std::string savedPath_;
};

TEST_F(DesktopPicker, TheChosenSavePathGetsTheDefaultExtensionAndTheDialogCountIsRestored) {
    installZenity("echo '/tmp/some folder/ConfiguredEmulators'");
    // Compared before and after, so the test holds whatever depth it starts from.
    const int depth = controller::fileDialogDepth();
    auto chosen = pickSaveFile("Export", "ConfiguredEmulators", {{"Configured emulators", "*.json"}});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, "/tmp/some folder/ConfiguredEmulators.json");
    EXPECT_EQ(controller::fileDialogDepth(), depth);
}

TEST_F(DesktopPicker, CancellingGivesNoValue) {
    // Exit code 1 stands for the user's cancel, which ends the request without a fallback.
    installZenity("exit 1");
    EXPECT_FALSE(pickFolder("Add folder", "/").has_value());
    EXPECT_EQ(controller::fileDialogDepth(), 0);
}

TEST_F(DesktopPicker, AFailingPickerFallsBackToOursWhichNeedsTheMainWindow) {
    // An exit code other than a choice or a cancel counts as no usable picker, so runFilePicker is
    // tried and returns no value without a window.
    installZenity("exit 5");
    // No main window in this test: the fallback picker cannot be shown and nothing is chosen.
    EXPECT_FALSE(pickFile("Add game", {{"Games", "*.iso"}}, "/").has_value());
    EXPECT_EQ(controller::fileDialogDepth(), 0);
}

// A chosen name that is not UTF-8 (common on old drives) reaches no caller: "+ Add Game", "Add
// game folder", the emulator's program and every other picker get nothing and the user is told.
TEST_F(DesktopPicker, ANameThatIsNotUtf8IsRefusedWithAMessage) {
    while (!queuedMessages().empty()) answerFrontMessage(MessageAnswer::Cancel);
    // The shell's printf turns \351 into the single byte 0xE9. In UTF-8 that byte must be followed
    // by continuation bytes, and the '/' after it is not one.
    installZenity("printf '/media/old drive/Caf\\351/Game.iso\\n'");
    const std::optional<std::string> picked[] = {
        pickFile("Add game", {{"Games", "*.iso"}}, "/"),
        pickFolder("Add game folder", "/"),
        pickSaveFile("Export", "ConfiguredEmulators", {{"Configured emulators", "*.json"}}),
    };
    // The streamed *chosen is evaluated only when the expectation fails, which is when there is a
    // value to read.
    for (const std::optional<std::string>& chosen : picked) EXPECT_FALSE(chosen.has_value()) << *chosen;
    ASSERT_EQ(queuedMessages().size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(queuedMessages()[0].body.rfind("This name is not valid UTF-8", 0), 0u) << queuedMessages()[0].body;
    // EF BF BD is U+FFFD, the replacement character, standing where the one broken byte was.
    EXPECT_NE(queuedMessages()[0].body.find("/media/old drive/Caf\xEF\xBF\xBD/Game.iso"), std::string::npos)
        << queuedMessages()[0].body;
    while (!queuedMessages().empty()) answerFrontMessage(MessageAnswer::Cancel);
}

}  // namespace
}  // namespace qn::ui
