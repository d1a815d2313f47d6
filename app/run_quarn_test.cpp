#include "app/run_quarn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/quarn_child.h"
#include "testing/small_volume.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

// The desktop's message box shows each line whole, so the start's messages come to it broken into
// lines a screen holds, their paragraphs kept and a path never cut.
TEST(StartupMessages, AreBrokenIntoLinesForTheMessageBox) {
    const std::string path = "/home/someone/.local/share/Quarn/with/a/rather/long/path/that/goes/on/and/on/x";
    const std::string text = alreadyRunningText(path, false);
    const std::string box = messageBoxLines(text, 40);
    EXPECT_EQ(box.find("Quarn is already running with the data"), 0u) << box;
    for (const std::string& line : split(box, '\n', true)) {
        EXPECT_TRUE(line.size() <= 40 || line == path) << "[" << line << "]";
    }
    EXPECT_NE(box.find("\n" + path + "\n\n"), std::string::npos) << box;
    std::string joined = box;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_EQ(joined, flat) << "nothing but the line breaks changes";
    EXPECT_EQ(messageBoxLines("a b\n\nc", 76), "a b\n\nc");
}

// A damaged library stops the start with a message that says where the file is and what to do,
// and the file stays as it was.
TEST(LibraryDatabase, ADamagedOneIsNamedAtStartAndLeftAlone) {
    test::TempDir dir("quarn-damaged-library");
    const std::string library = dir.file("GameLibrary.db");
    const std::string damaged = std::string("SQLite format 3") + std::string(4000, '\x5a');
    test::writeTestFile(library, damaged);
    // No display, so the message box cannot wait for a click: the text reaches the output too.
    const std::string output = dir.file("output.txt");
    test::QuarnChild child =
        test::startQuarn({"QUARN_DATA_DIR=" + dir.path()}, output, {"DISPLAY=", "WAYLAND_"});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(test::waitForExit(child, std::chrono::seconds(60)), 1);
    test::killQuarn(child);
    std::string text;
    ASSERT_TRUE(readFile(output, text));
    for (const std::string& part : {std::string("could not open its library database: the library file is damaged"),
                                    library, std::string("Quarn has not changed it"), std::string("move it")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // SQLite's own words come last, after the plain explanation and what to do.
    const size_t sqlite = text.find("SQLite: ");
    EXPECT_GT(sqlite, text.find("move it")) << text;
    EXPECT_EQ(text.find('\n', sqlite), text.find_last_of('\n')) << "nothing follows SQLite's line:\n" << text;
    std::string after;
    ASSERT_TRUE(readFile(library, after));
    EXPECT_EQ(after, damaged);
}

// A data folder that takes no writes is named as the cause, and the healthy library in it is not
// to be moved aside: the folder is on a read-only file system (as after disk errors), or its
// drive is full. The library file stays as it was.
TEST(LibraryDatabase, AReadOnlyOrFullDataFolderIsNamedAsTheCause) {
    struct Case {
        const char* what;
        std::function<bool(test::SmallVolume&)> spoil;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"read-only", [](test::SmallVolume& volume) { return volume.makeReadOnly(); },
         "Its folder is on a read-only file system, so Quarn cannot save anything there."},
        {"full", [](test::SmallVolume& volume) { return volume.fill("filler"); },
         "The drive that holds its folder has no space left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir("quarn-unwritable-library");
        const std::string data = dir.file("data");
        test::SmallVolume volume(data, 2 << 20);
        if (!volume.mounted()) GTEST_SKIP() << "no small disk to mount here (" << volume.whyNot() << ")";
        // A healthy library with a game in it, closed as Quarn closes it.
        const std::string library = data + "/GameLibrary.db";
        {
            Store store;
            std::string error;
            ASSERT_TRUE(store.open(library, error)) << error;
            test::seed(store, Game{.id = "g1", .title = "Zelda", .romPath = data + "/Zelda.nes"});
            store.close();
        }
        std::string before;
        ASSERT_TRUE(readFile(library, before));
        ASSERT_TRUE(c.spoil(volume));

        const std::string output = dir.file("output.txt");
        test::QuarnChild child = test::startQuarn({"QUARN_DATA_DIR=" + data}, output, {"DISPLAY=", "WAYLAND_"});
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(test::waitForExit(child, std::chrono::seconds(60)), 1);
        test::killQuarn(child);
        std::string text;
        ASSERT_TRUE(readFile(output, text));
        for (const std::string& part : {std::string("could not open its library database"), library, c.cause,
                                        std::string("it need not be moved")}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        }
        EXPECT_GT(text.find("SQLite: "), text.find("it need not be moved")) << "SQLite's words last:\n" << text;
        EXPECT_EQ(text.find("move it"), std::string::npos) << text;
        std::string after;
        ASSERT_TRUE(readFile(library, after));
        EXPECT_TRUE(after == before) << "the library file is unchanged";
    }
}

// Every spelling of one data folder is one library, so one lock; another folder is another.
TEST(InstanceLockName, EverySpellingOfTheDataFolderGivesTheSameLock) {
    test::TempDir dir("quarn-lock-name");
    const std::string folder = dir.file("Quarn");
    ASSERT_TRUE(createDirectories(folder));
    ASSERT_EQ(::symlink(folder.c_str(), dir.file("linked").c_str()), 0);
    ASSERT_TRUE(createDirectories(dir.file("other")));
    const std::string name = instanceLockName(folder);
    for (const std::string& spelling : {folder + "/", folder + "//", dir.path() + "/./Quarn", dir.file("other/../Quarn"),
                                        dir.file("linked"), dir.file("linked/")}) {
        EXPECT_EQ(instanceLockName(spelling), name) << spelling;
    }
    EXPECT_NE(instanceLockName(dir.file("other")), name);
    EXPECT_EQ(name.rfind("quarn-main-" + std::to_string(getuid()) + "-", 0), 0u) << name;
}

}  // namespace
}  // namespace qn
