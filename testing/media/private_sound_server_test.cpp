// The benchmarks' own sound server: it starts wherever the temporary folder lies, and says why
// when it does not start.
#include "testing/media/private_sound_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "testing/eventually.h"
#include "testing/quiet_program.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::test {
namespace {

// Found running a benchmark from a harness whose temporary folder lay deep: the ordinary user's
// run, with its home and temporary folder inside that one, put the server's socket past the 107
// bytes a socket's path may have, and the server never answered.
TEST(PrivateSoundServer, StartsFromATemporaryFolderTooDeepForItsSocket) {
    TempDir outer;
    std::string deep = outer.path();
    while (deep.size() < 100) deep += "/a-harness-folder";
    std::filesystem::create_directories(deep);
    const ScopedEnvironment temporary("TMPDIR", deep);
    const PrivateSoundServer server({"quarn_deep_out"});
    ASSERT_TRUE(server.running()) << server.why();
    EXPECT_EQ(server.control({"get-default-sink"}).value_or("no answer"), "quarn_deep_out");
}

// Found when two ran at once in the test command, which has a session bus: the second found the
// name the first took there (org.PulseAudio1) and exited. A server of one's own joins no bus of
// the caller's.
TEST(PrivateSoundServer, TwoStartAtOnceBesideTheCallersSessionBus) {
    const TempDir folder;
    const std::string address = "unix:path=" + folder.file("bus");
    const pid_t bus = spawnQuiet({"dbus-daemon", "--session", "--nofork", "--address=" + address});
    ASSERT_GT(bus, 0);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder.file("bus")); }));
    {
        const ScopedEnvironment sessionBus("DBUS_SESSION_BUS_ADDRESS", address);
        const PrivateSoundServer first({"quarn_first_out"});
        const PrivateSoundServer second({"quarn_second_out"});
        EXPECT_TRUE(first.running()) << first.why();
        EXPECT_TRUE(second.running()) << second.why();
    }
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
}

// A server that ends at its start is not waited for, and its own words say why.
TEST(PrivateSoundServer, AServerThatEndsAtItsStartSaysWhy) {
    const TempDir programs;
    writeTestFile(programs.file("pulseaudio"),
                  "#!/bin/sh\necho 'I: [pulseaudio] main.c: Starting.'\n"
                  "echo 'E: [pulseaudio] main.c: Daemon startup failed.' >&2\nexit 1\n");
    std::filesystem::permissions(programs.file("pulseaudio"), std::filesystem::perms::owner_all);
    const ScopedEnvironment path("PATH", programs.path() + ":" + getenv("PATH"));
    const PrivateSoundServer server({"quarn_out"});
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.why(),
              "pulseaudio ended at its start (exit status 1); it printed: E: [pulseaudio] main.c: Daemon startup failed.");
}

}  // namespace
}  // namespace qn::test
