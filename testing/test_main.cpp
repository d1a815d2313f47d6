// Every test process gets a data folder of its own, so tests never see each other's files
// and never touch the user's real data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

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
    ::testing::InitGoogleTest(&argc, argv);
    qn::test::TempDir data("quarn-data");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
