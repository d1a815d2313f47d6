// The world a test runs in (testing/test_world.sh) goes whole when the test ends, however it ends:
// a test killed by its time-out leaves no process and no file behind. And it is made only by the
// script: its first step, run anywhere else, starts and mounts nothing.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/eventually.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "testing/test_program_child.h"

namespace qn::test {
namespace {

// Whether a process runs whose first argument is `program`.
bool running(const std::string& program) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string commandLine = readTestFile(entry.path().string() + "/cmdline");
        if (commandLine.compare(0, program.size() + 1, program + '\0') == 0) return true;
    }
    return false;
}

TEST(TestWorld, AKilledTestLeavesNoProcessAndNoFileBehind) {
    // The folders the test command gives every test: the world's own are on top of them.
    const TempDir outer("quarn-world-test");
    ASSERT_EQ(mkdir(outer.file("tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outer.file("run").c_str(), 0700), 0);
    const ScopedEnvironment temporary("TMPDIR", outer.file("tmp"));
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", outer.file("run"));
    const std::string sleeper = outer.file("sleeper");
    std::filesystem::copy_file("/bin/sleep", sleeper);
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);

    // The test in the world leaves files in its temporary and runtime folders and a process of its
    // own, says so in a file outside them, and waits to be killed.
    const std::string ready = outer.file("ready");
    const std::string script =
        "mktemp -d \"$TMPDIR/quarn-left-XXXXXX\" >/dev/null && : >\"$XDG_RUNTIME_DIR/left\" && "
        "{ \"$2\" infinity & } && : >\"$1\" && wait";
    const std::string output = outer.file("output");
    const pid_t world = startPrinting({"/bin/sh", std::string(QUARN_SOURCE_DIR) + "/testing/test_world.sh", "/bin/sh",
                                       "-c", script, "sh", ready, sleeper},
                                      output);
    ASSERT_GT(world, 0);

    int status = 0;
    bool ended = false;
    const bool told = eventually([&] {
        ended = ended || waitpid(world, &status, WNOHANG) == world;
        return ended || std::filesystem::exists(ready);
    });
    if (!ended) {
        kill(world, SIGKILL);
        waitpid(world, &status, 0);
    }
    ASSERT_TRUE(told && !ended) << "the world did not come up: " << readTestFile(output);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_TRUE(eventually([&] { return !running(sleeper); })) << "a process of the killed world runs on";
    EXPECT_EQ(entriesBelow(outer.file("tmp")), std::vector<std::string>());
    EXPECT_EQ(entriesBelow(outer.file("run")), std::vector<std::string>());
}

// Run by hand, the world's first step would mount over the machine's own folders (/tmp/.X11-unix,
// /var/lib/xkb, the runtime folder): it refuses anywhere but as the first process of a world the
// script made, and starts nothing. Tried in mount and network namespaces of the test's own, where a
// step that did not refuse would cover only their folders and network.
TEST(TestWorld, ItsFirstStepRefusesOutsideAWorldTheScriptMade) {
    const TempDir outer("quarn-world-test");
    ASSERT_EQ(mkdir(outer.file("run").c_str(), 0700), 0);
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", outer.file("run"));
    struct Case {
        const char* what;
        std::string madeFrom;  // QUARN_WORLD_MADE_FROM, if set
    };
    const Case cases[] = {
        {"by hand", ""},
        // As though made from the namespaces it runs in: the network and mount namespaces of a
        // world are never those of the script that made it.
        {"in the namespaces it names", "$(readlink /proc/self/ns/net) $(readlink /proc/self/ns/mnt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = outer.file("output");
        const std::string ran = outer.file("ran");
        const std::string script = (c.madeFrom.empty() ? "" : "export QUARN_WORLD_MADE_FROM=\"" + c.madeFrom + "\"; ") +
                                   "exec /bin/sh " + std::string(QUARN_SOURCE_DIR) +
                                   "/testing/test_world.sh --inside /bin/sh -c ': >\"$0\"' " + ran;
        const pid_t pid =
            startPrinting({"/usr/bin/unshare", "--map-root-user", "--mount", "--net", "--", "/bin/sh", "-c", script}, output);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string printed = readTestFile(output);
        if (printed.rfind("unshare:", 0) == 0) GTEST_SKIP() << "no user namespace can be made here: " << printed;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << ": " << printed;
        EXPECT_NE(printed.find("test_world.sh: --inside runs only as the first process of a world"), std::string::npos)
            << printed;
        EXPECT_FALSE(std::filesystem::exists(ran)) << "the program ran: " << printed;
    }
}

}  // namespace
}  // namespace qn::test
