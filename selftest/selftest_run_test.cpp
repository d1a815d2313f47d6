// Runs the real program with "--selftest": with the keyring of the test session, without any
// keyring, and with a data folder that cannot exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/credentials.h"
#include "foundation/paths.h"
#include "testing/keyring_lock.h"
#include "testing/temp_dir.h"

// POSIX leaves the declaration of this variable to the program; runSelftest copies the child's
// environment from it.
extern char** environ;

namespace qn {
namespace {

// Every line of a run in which everything passes, in order.
const char* const kPassingReport =
    "Quarn for Linux self-test\n"
    "\n"
    "PASS  naturalCompare orders numbers by value\n"
    "PASS  unnumbered game before sequel 2\n"
    "PASS  trailing punctuation stays with the first game\n"
    "PASS  subtitle stays with the first game\n"
    "PASS  sequel 2 before 3\n"
    "PASS  sequel 3 before 10\n"
    "PASS  roman II before 3\n"
    "PASS  a lone 0 comes before the unnumbered game\n"
    "PASS  02 sorts as 2, after the unnumbered game\n"
    "PASS  a lone 0 comes before sequel 1\n"
    "PASS  sequelCompare orders numbers by value\n"
    "PASS  fileExtension lowercases\n"
    "PASS  fileStem\n"
    "PASS  parentPath\n"
    "PASS  isPathInside keeps the file system's letter case\n"
    "PASS  isPathInside needs a separator\n"
    "PASS  base64 round trip\n"
    "PASS  urlEncode\n"
    "PASS  RetroAchievements summary parses\n"
    "PASS  RetroAchievements username\n"
    "PASS  RetroAchievements points and rank\n"
    "PASS  RetroAchievements picture\n"
    "PASS  newest unlock first\n"
    "PASS  softcore unlock\n"
    "PASS  refused key\n"
    "PASS  refused key message\n"
    "PASS  searchQueryFromStem drops region tags\n"
    "PASS  discNumber finds Disc 2\n"
    "PASS  discNumber ignores Discworld\n"
    "PASS  sortTitle keeps a leading The\n"
    "PASS  titleKey folds roman numerals\n"
    "PASS  exactKey strips the extension\n"
    "PASS  strippingExtension keeps title punctuation\n"
    "PASS  a .bin next to its .cue is a sidecar\n"
    "PASS  folder games launch the .cue\n"
    "PASS  parseParamSfo reads TITLE and TITLE_ID\n"
    "PASS  empty template passes the quoted game path\n"
    "PASS  paths with spaces get quoted\n"
    "PASS  already-quoted placeholders are not double-quoted\n"
    "PASS  parseArguments keeps quoted paths together\n"
    "PASS  catalog loads\n"
    "PASS  retroarch matches catalog presets\n"
    "PASS  catalog has no Mac paths\n"
    "PASS  storefront blocklist identity\n"
    "PASS  system keyring round trip\n"
    "PASS  system keyring delete\n"
    "PASS  ROMM matches the exact file name\n"
    "PASS  ROMM matches by title when the file name differs\n"
    "PASS  ROMM does not match a different sequel number\n"
    "PASS  ROMM picks the matching disc\n"
    "PASS  10 of 10 streaming host checks (seats, relay framing)\n"
    "PASS  data folder is writable\n"
    "PASS  WebKitGTK is installed for store sign-in\n"
    "PASS  ROMM unzips are available\n"
    "\n"
    "63 passed, 0 failed\n";

// What one run left behind. If the program could not be started or was killed at the deadline,
// both texts stay empty as well.
struct SelftestOutcome {
    int exitCode = -1;  // -1: did not end normally in time
    std::string out;
    std::string err;
};

// The program with "--selftest" and the test's environment, minus every QUARN_ variable, plus these.
SelftestOutcome runSelftest(const std::vector<std::string>& environment) {
    test::TempDir outputs("quarn-selftest-output");
    std::vector<std::string> env;
    // Dropping the QUARN_ variables keeps settings of the calling shell, such as another data
    // folder, from reaching the program under test.
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("QUARN_", 0) != 0) env.push_back(*e);
    }
    for (const std::string& entry : environment) {
        // The name keeps its '=', so "QUARN_DATA_DIR=/x" replaces only that variable and not one
        // whose name merely begins the same way. Every entry must contain a '=': without it npos +
        // 1 wraps to 0, the name is empty and matches the whole environment.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        // The inherited value has to go first, since two entries of one name would leave it open
        // which of them the program sees. This is how the test below swaps the session bus
        // address.
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    // These pointers refer into the strings of `env`, so `env` must not change from here until the
    // spawn. The null pointer added at the end marks the end of the list.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv takes pointers to writable characters, so the path and the flag are held in strings of
    // their own that outlive the spawn.
    std::string program = QUARN_EXECUTABLE;
    std::string flag = "--selftest";
    char* argv[] = {program.data(), flag.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files instead of pipes: nobody has to read while the program runs, and it
    // cannot block on a full pipe.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputs.file("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputs.file("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    SelftestOutcome run;
    pid_t pid = -1;
    // posix_spawn returns the error number itself, with 0 for success, and does not search PATH
    // for the program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG waitpid returns 0 as long as the child is still running, so the loop looks
    // every 20 milliseconds and can give up at the deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The killed child is still waited for, so that no zombie process remains. Its exit
            // code stays -1, which none of the tests expects.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the self-test did not end within 60 seconds";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A program ended by a signal has no exit code; -1 then stays and shows up as a failed
    // comparison.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    // Read only after the child has ended, when it can add nothing more to either file.
    run.out = test::readTestFile(outputs.file("out"));
    run.err = test::readTestFile(outputs.file("err"));
    return run;
}

// The passing report with these lines in place of the passing ones of the same names.
std::string reportWith(const std::vector<std::pair<std::string, std::string>>& replacements,
                       const std::string& totals) {
    std::string text = kPassingReport;
    for (const auto& [name, line] : replacements) {
        // The whole line with its line end is searched for, so a name must be given in full. A
        // name that is not in the passing report makes find return npos, and replace then throws
        // std::out_of_range.
        const std::string passing = "PASS  " + name + "\n";
        text.replace(text.find(passing), passing.size(), line + "\n");
    }
    // Everything from the last "63 passed" to the end gives way to the new totals. The 63 are 53
    // checks with a line of their own and the 10 host checks under one summary line.
    text.replace(text.rfind("63 passed"), std::string::npos, totals + "\n");
    return text;
}

TEST(SelftestRun, EverythingPassesWithTheSessionKeyring) {
    // The self-test's probe secret has a fixed name in the session's keyring, so runs that use it
    // must not overlap.
    test::KeyringLock lock;
    test::TempDir data("quarn-selftest-data");
    const SelftestOutcome run = runSelftest({"QUARN_DATA_DIR=" + data.path()});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string reportPath = data.file("selftest.txt");
    const std::string saved = test::readTestFile(reportPath);
    EXPECT_EQ(saved, kPassingReport);
    // The saved file is the report alone; the blank line before it and the "Report saved to" line
    // after it exist only on standard output.
    EXPECT_EQ(run.out, "\n" + saved + "Report saved to " + reportPath + "\n");
    // The self-test has to work without the library database, so running it must not create one.
    EXPECT_FALSE(pathExists(data.file("GameLibrary.db")));
    // No temporary file may stay next to the report once it has been written.
    EXPECT_FALSE(pathExists(reportPath + ".tmp"));
    std::string error;
    // Asks the keyring itself whether the probe secret is gone. An unreachable keyring would also
    // give no value, so the empty error is checked too.
    EXPECT_EQ(credentials::read("selftest", "probe", error), std::nullopt);
    EXPECT_EQ(error, "");
}

TEST(SelftestRun, WithoutAKeyringBothKeyringChecksFailWithTheReason) {
    test::TempDir data("quarn-selftest-data");
    // The bus address names a socket that does not exist. The program therefore never reaches the
    // session's keyring, and this test takes no keyring lock.
    const SelftestOutcome run = runSelftest({"QUARN_DATA_DIR=" + data.path(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + data.file("no-bus-here")});

    // The exit code is the number of failed checks, here the two of the keyring.
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    const std::string saved = test::readTestFile(data.file("selftest.txt"));
    const auto lineOf = [&](const std::string& name) {
        const size_t start = saved.find("  " + name + "   (");
        // The match begins at the two spaces after the outcome, so stepping back 4 characters
        // takes in "PASS" or "FAIL". With a match at 104 and the line end at 150, substr(100, 50)
        // is the line without its LF. Only lines with a detail match; for others the result is
        // empty.
        return start == std::string::npos ? std::string() : saved.substr(start - 4, saved.find('\n', start) - start + 4);
    };
    const std::string roundTrip = lineOf("system keyring round trip");
    const std::string removal = lineOf("system keyring delete");
    // Only the beginning is fixed, because the rest of the reason comes from the system and may
    // differ between computers.
    EXPECT_EQ(roundTrip.rfind("FAIL  system keyring round trip   (Could not save the secret in the system keyring: ", 0),
              0u) << saved;
    EXPECT_EQ(removal.rfind("FAIL  system keyring delete   (Could not remove the secret from the system keyring: ", 0),
              0u) << saved;
    // The two lines are put in as they were found, so this comparison shows that everything else
    // is unchanged: 63 - 2 = 61 passed.
    EXPECT_EQ(saved, reportWith({{"system keyring round trip", roundTrip}, {"system keyring delete", removal}},
                                "61 passed, 2 failed"));
    EXPECT_EQ(run.out, "\n" + saved + "Report saved to " + data.file("selftest.txt") + "\n");
}

// Below a regular file no folder can be made, whoever runs the program.
TEST(SelftestRun, ADataFolderThatCannotExistFailsItsCheckAndSaysWhyNothingWasSaved) {
    // Only the data folder is broken here; the keyring checks still run against the session's
    // keyring and have to pass.
    test::KeyringLock lock;
    test::TempDir temp("quarn-selftest-data");
    test::writeTestFile(temp.file("file"), "not a folder");
    const std::string folder = temp.file("file/Quarn");
    const SelftestOutcome run = runSelftest({"QUARN_DATA_DIR=" + folder});

    // One failure only: the report that cannot be saved adds nothing to the count.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string failure = "FAIL  data folder is writable   (" + folder + ")";
    const std::string report = reportWith({{"data folder is writable", failure}}, "62 passed, 1 failed");
    const std::string cannotSave = "Could not save the report to " + folder + "/selftest.txt: ";
    // An assertion, since the cut below relies on this beginning being there.
    ASSERT_EQ(run.out.rfind("\n" + report + cannotSave, 0), 0u) << run.out;
    // The 1 stands for the blank line's LF in front of the report. What remains is the reason and
    // the final LF, so a size above 1 means that a reason was given.
    const std::string reason = run.out.substr(1 + report.size() + cannotSave.size());
    EXPECT_GT(reason.size(), 1u);
    EXPECT_EQ(reason.back(), '\n');
    // The regular file is still the only entry: the failed run left no folder or partial report
    // behind.
    EXPECT_EQ(test::entriesBelow(temp.path()), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace qn
