#include "app/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qn {
namespace {

// Runs the real program with the data folder given and no display (so a message box cannot wait
// for a click); its exit code, or -1 when it did not end within the time. Output goes to the file.
int runQuarnWithoutDisplay(const std::string& dataFolder, const std::string& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QUARN_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("QUARN_DATA_DIR=" + dataFolder);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUARN_EXECUTABLE;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A damaged library stops the start with a message that says where the file is and what to do,
// and the file stays as it was.
TEST(LibraryDatabase, ADamagedOneIsNamedAtStartAndLeftAlone) {
    test::TempDir dir("quarn-damaged-library");
    const std::string library = dir.file("GameLibrary.db");
    const std::string damaged = std::string("SQLite format 3") + std::string(4000, '\x5a');
    test::writeTestFile(library, damaged);
    const std::string output = dir.file("output.txt");
    EXPECT_EQ(runQuarnWithoutDisplay(dir.path(), output), 1);
    std::string text;
    ASSERT_TRUE(readFile(output, text));
    for (const std::string& part : {std::string("could not open its library database"), library,
                                    std::string("Quarn has not changed it"), std::string("move it")}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    std::string after;
    ASSERT_TRUE(readFile(library, after));
    EXPECT_EQ(after, damaged);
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
