// Every test process gets a data folder of its own, so tests never see each other's files
// and never touch the user's real data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qn::test::TempDir data("quarn-data");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
