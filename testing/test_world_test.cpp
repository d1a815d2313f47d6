// The world a test runs in (testing/test_world.sh) goes whole when the test ends, however it ends:
// a test killed by its time-out leaves no process and no file behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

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
    std::vector<std::string> args = {"/bin/sh", std::string(QUARN_SOURCE_DIR) + "/testing/test_world.sh",
                                     "/bin/sh", "-c", script, "sh", ready, sleeper};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string output = outer.file("output");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t world = -1;
    const int spawned = posix_spawn(&world, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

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

}  // namespace
}  // namespace qn::test
