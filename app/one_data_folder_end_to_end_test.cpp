// One data folder, one Quarn: a second Quarn started on the same data folder from a network of
// its own (as a sandbox or a container starts it), where the first one's socket cannot be seen,
// says the folder is in use and ends, and the first runs on. Two launchers on one folder would
// each scan into the same library and double it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"
#include "testing/quarn_child.h"

namespace qn {
namespace {

class OneDataFolder : public test::QuarnOnScreen {
protected:
    OneDataFolder() : QuarnOnScreen("quarn-one-folder") {}
};

TEST_F(OneDataFolder, ASecondQuarnFromAnotherNetworkSaysSoAndEnds) {
    writeSettings();
    startQuarn();
    ASSERT_TRUE(waitFor(kWindowBackground, "one_folder_first_window")) << output();

    // No display: what it has to say reaches its output, and it must end before any window.
    const std::string printed = logs.file("second.txt");
    test::QuarnChild second = test::startQuarn({"QUARN_DATA_DIR=" + data.path()}, printed, {"DISPLAY=", "WAYLAND_"},
                                               {}, QUARN_EXECUTABLE, {"/usr/bin/unshare", "--net"});
    ASSERT_GT(second.pid, 0);
    const int code = test::waitForExit(second, std::chrono::seconds(60));
    test::killQuarn(second);
    std::string text;
    readFile(printed, text);
    if (text.rfind("unshare:", 0) == 0) GTEST_SKIP() << "no network namespace can be made here: " << text;
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("Quarn is already running with the data folder " + data.path()), std::string::npos) << text;
    EXPECT_NE(text.find("could not be reached"), std::string::npos) << "it ran in another network:\n" << text;
    EXPECT_TRUE(running()) << "the first runs on:\n" << output();
}

}  // namespace
}  // namespace qn
