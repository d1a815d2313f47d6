/*
 * Checks the dialog code at two levels: the argument lists built for each picker, compared whole,
 * and complete runs against small shell scripts installed under the pickers' names. The scripts
 * sit in a temporary folder that becomes the entire PATH, so a real zenity or kdialog on the
 * machine is not found and no window opens. What a script prints and its exit status then decide
 * the expected outcome.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

TEST(DesktopDialogs, ArgumentListsCarryTitleFolderNameAndFilters) {
    FileDialogRequest save;
    save.save = true;
    // The semicolon and $( ) would mean something to a shell; here they must arrive as plain text.
    save.title = "Export; $(not a command)";
    save.defaultName = "ConfiguredEmulators";
    save.startFolder = "/home/u/My Games";
    save.filters = {{"Configured emulators", "*.json"}, {"Text", "*.txt;*.log"}};
    EXPECT_EQ(zenityArguments(save),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Export; $(not a command)", "--save",
                                        "--confirm-overwrite", "--filename=/home/u/My Games/ConfiguredEmulators",
                                        "--file-filter=Configured emulators | *.json",
                                        "--file-filter=Text | *.txt *.log"}));
    EXPECT_EQ(kdialogArguments(save),
              (std::vector<std::string>{"kdialog", "--title", "Export; $(not a command)", "--getsavefilename",
                                        "/home/u/My Games/ConfiguredEmulators",
                                        "*.json|Configured emulators\n*.txt *.log|Text"}));

    FileDialogRequest folder;
    folder.pickFolders = true;
    folder.title = "Add folder";
    folder.startFolder = "/srv/roms";
    EXPECT_EQ(zenityArguments(folder), (std::vector<std::string>{"zenity", "--file-selection", "--title=Add folder",
                                                                 "--directory", "--filename=/srv/roms/"}));
    EXPECT_EQ(kdialogArguments(folder),
              (std::vector<std::string>{"kdialog", "--title", "Add folder", "--getexistingdirectory", "/srv/roms"}));
}

// Replaces PATH for each test and puts it back afterwards, so tests using this fixture cannot find
// other programs by name. The scripts manage with /bin/sh and its builtins.
class PickerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        saved_ = path != nullptr ? path : "";
        setenv("PATH", bin.path().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_.c_str(), 1); }
    void install(const std::string& name, const std::string& body) {
        qn::test::writeTestFile(bin.file(name), "#!/bin/sh\n" + body + "\n");
        // findProgramOnPath accepts only what may be executed, so without this the script would
        // count as not installed.
        chmod(bin.file(name).c_str(), 0755);
    }
    qn::test::TempDir bin{"quarn-bin"};
    std::string saved_;
};

TEST_F(PickerProgram, TheProgramGetsItsArgumentsUnchangedAndItsAnswerIsRead) {
    // The script writes each argument on a line of its own, then "chooses" a file.
    install("zenity", "for a in \"$@\"; do echo \"$a\"; done > \"${0%/*}/args\"\necho '/srv/roms/a b.iso'");
    FileDialogRequest request;
    request.title = "Pick \"it\" `now`";
    int waits = 0;
    DialogResult result = runDesktopFileDialog(request, [&] { ++waits; });
    EXPECT_EQ(result.outcome, DialogOutcome::Chosen);
    EXPECT_EQ(result.path, "/srv/roms/a b.iso");
    std::string args;
    FILE* file = std::fopen(bin.file("args").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file)) args += buffer;
    std::fclose(file);
    // "$@" leaves out the program path, and a request without folder, name or filters adds nothing
    // more, so only these two arguments remain.
    EXPECT_EQ(args, "--file-selection\n--title=Pick \"it\" `now`\n");
}

TEST_F(PickerProgram, OutcomesByExitStatusAndProgramsPresent) {
    FileDialogRequest request;
    request.title = "Pick";
    EXPECT_EQ(runDesktopFileDialog(request, {}).outcome, DialogOutcome::Unavailable);  // none installed

    install("kdialog", "echo /home/u/picked");
    DialogResult kde = runDesktopFileDialog(request, {});
    EXPECT_EQ(kde.outcome, DialogOutcome::Chosen);
    EXPECT_EQ(kde.path, "/home/u/picked");

    // zenity is tried first, so from here on its result decides, although kdialog is still
    // installed and would return a path.
    install("zenity", "exit 1");
    EXPECT_EQ(runDesktopFileDialog(request, {}).outcome, DialogOutcome::Cancelled);
    install("zenity", "exit 4");
    EXPECT_EQ(runDesktopFileDialog(request, {}).outcome, DialogOutcome::Unavailable);
    // Exit status 0 is not enough: the output must also start with a slash.
    install("zenity", "echo not-a-path");
    EXPECT_EQ(runDesktopFileDialog(request, {}).outcome, DialogOutcome::Unavailable);
}

}  // namespace
}  // namespace qn::platform
