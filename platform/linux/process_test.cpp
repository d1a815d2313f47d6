#include "platform/process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

using namespace std::chrono_literals;

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Waits (bounded) until the file holds the text; the relay writes after the watch has ended.
bool eventuallyContains(const std::string& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (contents(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class CapturedStart : public ::testing::Test {
protected:
    std::optional<ProgramEnd> run(const std::string& script, std::chrono::milliseconds window, uint64_t limit = 1 << 20) {
        CapturedProgram program;
        EXPECT_EQ(spawnCaptured("/bin/sh", {"-c", script}, dir.path(), log, limit, program), 0);
        return watchStart(std::move(program), window);
    }
    test::TempDir dir{"quarn-captured"};
    std::string log = dir.file("emulator-output.log");
};

TEST_F(CapturedStart, AProgramThatEndsInTheWindowSaysHowWithTheTailOfItsOutput) {
    struct Case {
        std::string script;
        bool bySignal;
        int code;
        std::string tail;
    };
    const Case cases[] = {
        {"echo out; echo 'cannot open core' >&2; exit 3", false, 3, "out\ncannot open core\n"},
        {"echo 'Unrecognized game' ; exit 1", false, 1, "Unrecognized game\n"},
        {"echo fine", false, 0, "fine\n"},
        {"echo dying >&2; kill -SEGV $$", true, 11, "dying\n"},
    };
    for (const Case& c : cases) {
        const std::optional<ProgramEnd> end = run(c.script, 20s);
        ASSERT_TRUE(end) << c.script;
        EXPECT_EQ(end->bySignal, c.bySignal) << c.script;
        EXPECT_EQ(end->code, c.code) << c.script;
        EXPECT_EQ(end->outputTail, c.tail) << c.script;
    }
    EXPECT_EQ(contents(log), "out\ncannot open core\nUnrecognized game\nfine\ndying\n");
}

TEST_F(CapturedStart, TheOutputTailIsBoundedAndAFloodNeverStopsTheProgram) {
    // Far more than a pipe holds, on both streams: the program still gets to its end.
    const std::optional<ProgramEnd> end =
        run("head -c 3000000 /dev/zero; head -c 3000000 /dev/zero | tr '\\0' e >&2; echo last >&2; exit 1", 20s, 1000);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 1);
    EXPECT_EQ(end->outputTail.size(), kOutputTailLimit);
    EXPECT_EQ(end->outputTail.substr(kOutputTailLimit - 10), "eeeeelast\n");
    EXPECT_EQ(contents(log).size(), 1000u) << "the output log takes this start's share only";
}

TEST_F(CapturedStart, AProgramThatRunsOnKeepsWritingToTheLogAfterTheWatch) {
    // Both streams go on after the watch; with room for everything, nothing is lost.
    EXPECT_FALSE(run("echo early; sleep 0.5; echo late >&2; head -c 5000 /dev/zero; echo done", 100ms));
    EXPECT_TRUE(eventuallyContains(log, "done\n"));
    EXPECT_TRUE(eventuallyContains(log, "late\n"));
    EXPECT_EQ(contents(log).size(), 6u + 5u + 5000u + 5u);
    EXPECT_EQ(contents(log).substr(0, 6), "early\n");
}

TEST_F(CapturedStart, AProgramThatRunsOnStopsAtItsShareOfTheLog) {
    EXPECT_FALSE(run("echo early; sleep 0.5; head -c 5000 /dev/zero; echo", 100ms, 2000));
    // Its whole share may come in more than one write.
    EXPECT_TRUE(eventuallyContains(log, std::string(1994, '\0')));
    // The rest is read and dropped; give the relay a moment to prove it writes no more.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(contents(log), "early\n" + std::string(1994, '\0'));
}

// The watch may begin late, its thread kept from running: an end it first sees after the window
// may have come after it, and quitting after the window is not quitting at once.
TEST_F(CapturedStart, AnEndFirstSeenAfterTheWindowIsNoQuittingAtOnce) {
    const std::string pidFile = dir.file("pid");
    CapturedProgram program;
    ASSERT_EQ(spawnCaptured("/bin/sh", {"-c", "sleep 0.3; echo $$ >" + pidFile + "; echo late; exit 1"}, dir.path(),
                            log, 1 << 20, program),
              0);
    ASSERT_TRUE(eventuallyContains(pidFile, "\n"));
    // Unwatched, it stays a zombie once it has ended.
    const std::string stat = "/proc/" + std::to_string(std::stoi(contents(pidFile))) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto ended = [&stat] {
        const std::string facts = contents(stat);
        const size_t name = facts.rfind(')');
        return name != std::string::npos && facts.compare(name, 3, ") Z") == 0;
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(ended());
    EXPECT_FALSE(watchStart(std::move(program), 100ms));
    EXPECT_TRUE(eventuallyContains(log, "late\n"));
}

TEST(CapturedStartErrors, AProgramThatCannotStartSaysWhy) {
    CapturedProgram program;
    EXPECT_EQ(spawnCaptured("/no/such/program", {}, "", "/tmp/unused.log", 10, program), ENOENT);
    EXPECT_FALSE(program.started());
    EXPECT_FALSE(watchStart(std::move(program), 10ms));
}

// A tracked program runs until it ends, whoever ends it; one never started does not run.
TEST(TrackedStart, AProgramRunsUntilItEnds) {
    TrackedProgram never;
    EXPECT_FALSE(never.running());
    TrackedProgram failed;
    EXPECT_EQ(spawnTracked("/no/such/program", {}, "", failed), ENOENT);
    EXPECT_FALSE(failed.running());

    test::TempDir folder("quarn-tracked");
    const std::string pidFile = folder.file("pid");
    TrackedProgram program;
    ASSERT_EQ(spawnTracked("/bin/sh", {"-c", "echo $$ > " + pidFile + "; exec sleep 600"}, "", program), 0);
    EXPECT_TRUE(program.running());
    ASSERT_TRUE(eventuallyContains(pidFile, "\n"));
    ASSERT_EQ(::kill(std::stoi(contents(pidFile)), SIGTERM), 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (program.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(program.running());
}

}  // namespace
}  // namespace qn::platform
