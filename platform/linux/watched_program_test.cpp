/*
 * Runs WatchedProgram against real shells and system programs and checks its output pipe, exit
 * collection, group kill, start errors and tie to the starting thread. What the kernel finishes in
 * its own time is polled with eventually, while results that hold as soon as a call returns are
 * checked directly.
 */
#include "platform/watched_program.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "testing/eventually.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

// Blocks until the pipe's last writer has closed it, so it suits only programs that finish or were
// ended.
std::string readAll(WatchedProgram& program) {
    std::string all;
    char buffer[256];
    long got;
    while ((got = program.readOutput(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(got));
    return all;
}

// Alive and not a zombie waiting to be collected by whoever adopted it.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The name in parentheses may itself hold a parenthesis, so the last one counts: in "12 (a) b)
    // S 1" the state S stands two characters after it.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

TEST(WatchedProgram, OutputAndErrorShareOnePipeAndTheExitIsCollected) {
    WatchedProgram program;
    // "sh" becomes $0 and "a b" becomes $1, which shows that an argument with a space arrives
    // whole.
    ASSERT_EQ(program.start("/bin/sh", {"-c", "echo out \"$1\"; echo err >&2; read line; echo \"[$line]\"", "sh", "a b"}),
              0);
    EXPECT_EQ(readAll(program), "out a b\nerr\n[]\n");  // standard input is empty
    // The pipe can close a moment before the process counts as ended.
    EXPECT_TRUE(test::eventually([&] { return !program.running(); }));
}

TEST(WatchedProgram, EndingKillsTheWholeGroupEvenWhatIgnoresTheRequest) {
    WatchedProgram program;
    // Both the shell and its child ignore SIGTERM, so only the kill after the grace ends them.
    ASSERT_EQ(program.start("/bin/sh", {"-c", "trap '' TERM; sleep 600 & echo $$ $!; wait"}), 0);
    std::string line;
    // Read byte by byte up to the newline, because the shell keeps the pipe open and readAll would
    // wait for the sleep.
    char c;
    while (line.find('\n') == std::string::npos && program.readOutput(&c, 1) == 1) line += c;
    pid_t leader = 0, child = 0;
    // The line is printed after the trap is set, so having it proves SIGTERM is already ignored.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &leader, &child), 2) << line;
    EXPECT_TRUE(program.running());

    const auto before = std::chrono::steady_clock::now();
    program.end(200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(::kill(leader, 0), -1);  // collected: not even a zombie is left
    EXPECT_EQ(errno, ESRCH);
    // The orphaned child is not ours to collect and may stay a zombie for a while, so signal 0
    // could still find it.
    EXPECT_TRUE(test::eventually([&] { return !alive(child); }));
    EXPECT_EQ(readAll(program), "");  // the pipe reports its end
    EXPECT_FALSE(program.running());
    EXPECT_EQ(program.start("/bin/true", {}), ECANCELED);
}

TEST(WatchedProgram, StartFailuresCarryTheErrorNumber) {
    struct Case {
        const char* program;
        int error;
    };
    // A missing file and a directory both fail in exec, after the fork, so the child has to pass
    // the number back.
    for (const Case& c : {Case{"/nonexistent/cloudflared", ENOENT}, Case{"/tmp", EACCES}}) {
        WatchedProgram program;
        EXPECT_EQ(program.start(c.program, {}), c.error) << c.program;
        EXPECT_FALSE(program.running());
        char buffer[8];
        EXPECT_EQ(program.readOutput(buffer, sizeof buffer), -1);
    }
}

TEST(WatchedProgram, DiesWithTheThreadThatStartedIt) {
    WatchedProgram program;
    // The join makes sure the starting thread is gone while the test process lives on.
    std::thread([&] { ASSERT_EQ(program.start("/bin/sleep", {"600"}), 0); }).join();
    EXPECT_TRUE(test::eventually([&] { return !program.running(); }));
}

}  // namespace
}  // namespace qn::platform
