// Every test process gets a data folder of its own, so tests never see each other's files
// and never touch the user's real data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace {

// Names, for a death test's child, the folder its temporary folders go into.
constexpr const char* kChildTemporaryFolder = "QUARN_TEST_CHILD_TMPDIR";

// Whether GoogleTest started this copy of the program to run one statement of a death test (in the
// "threadsafe" style). Such a child ends in that statement, by exit, _exit, abort or a signal,
// without returning here: the folders it makes (its data folder, a fixture's) are never removed by
// its own destructors.
bool isDeathTestChild(int argc, char** argv) {
    const char* flag = "--gtest_internal_run_death_test";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's main does before any thread starts (platform/window_system_threads.h): X
    // connections opened from several threads at once (a test's painter beside the host's capture)
    // must not share libXau's one buffer for the authority file's name, which is not used once the
    // environment names the file.
    if (std::getenv("XAUTHORITY") == nullptr) {
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
            const std::string folder = home;
            setenv("XAUTHORITY", ((folder == "/" ? std::string() : folder) + "/.Xauthority").c_str(), 1);
        }
    }
    const bool deathTestChild = isDeathTestChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A death test's child makes its temporary folders (its data folder among them) in one its
    // parent made, and removes when it ends, however the child ended.
    std::optional<qn::test::TempDir> childFolders;
    if (deathTestChild) {
        if (const char* folder = std::getenv(kChildTemporaryFolder); folder != nullptr && *folder != '\0') {
            setenv("TMPDIR", folder, 1);
        }
    } else {
        childFolders.emplace("quarn-death-tests");
        setenv(kChildTemporaryFolder, childFolders->path().c_str(), 1);
    }
    qn::test::TempDir data("quarn-data");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
