// What each player costs the host: the real host in this process streams a screen that changes 60
// times a second and a tone on a sound server of the bench's own to 1, 2, ... 7 copies of the real
// program as headless guests (playing the sound on a second output), once on the local
// network path (picture and sound over UDP from the host's own ports) and once through remote co-op
// (the relay, reached through a stand-in for the network connector that forwards plain TCP, as the
// connector does on this PC). The figure is the host process's processor time, as a share of one
// core, over 2 s at each count; the cost of an extra guest is the slope from 1 to 7 guests. The
// machine's own drift over a sweep is as large as that cost, so each path is swept three times,
// the two paths taking turns, and the slopes are printed as their median and spread. The
// painter, the tone and the stand-in connector run in a process of their own, so only the host
// counts; so does, in the loaded run, a game: one busy thread per core.
// The floor is the local network path's cost per extra guest. Goal, quiet and loaded: the relay's
// at most the floor's plus 2 % of a core. (A ratio of the two would divide by a slope that is
// noise around zero: one guest more on the local path costs about 1 % of a core.)
//
// Uses the host's fixed ports 28765-28770 and 8787: run it where no host or test holds them (in a
// network namespace of its own: unshare -n sh -c 'ip link set lo up && build/bench/relay_cost_bench').
// Run as root, it also runs as an ordinary user and prints both (bench/run_as.h); --quick: one sweep
// of one guest on each path, quiet, 300 ms at the count, no goal.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/sockets.h"
#include "streaming/host/host.h"
#include "streaming/host/local_addresses.h"
#include "testing/media/private_sound_server.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/media/x_painter.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace qn;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kMaxGuests = 7;
constexpr int kSettleMs = 1000, kMeasureMs = 2000, kSweeps = 3;
// The quick form's one guest, shorter waits and one sweep.
int maxGuests = kMaxGuests, settleMs = kSettleMs, measureMs = kMeasureMs, sweeps = kSweeps;
constexpr double kTolerance = 2.0;  // per cent of a core, per extra guest

// One direction of a forwarded connection, until either side ends.
void pump(std::shared_ptr<platform::Socket> from, std::shared_ptr<platform::Socket> to) {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const long got = platform::receiveSome(*from, buffer.data(), buffer.size());
        if (got <= 0 || !platform::sendAll(*to, buffer.data(), static_cast<size_t>(got))) break;
    }
    from->shutdown();
    to->shutdown();
}

// The helper process: draws the changing screen, plays a tone and forwards every connection on
// `listener` to the relay's port, as the network connector does. Ends when its parent kills it.
[[noreturn]] void runHelper(platform::Socket listener) {
    test::TonePlayer tone(440, 660, "quarn_host_out");
    std::thread painting([] {
        test::XPainter painter(0, 0, kWidth, kHeight);
        const auto start = Clock::now();
        for (int n = 0; painter.valid(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667LL * n));
            painter.fill(static_cast<uint8_t>(40 + n % 64), 60, 90);
            const int size = kHeight / 4;
            painter.fillRectangles({{(n * 7) % (kWidth - size), kHeight / 3, size, size}}, 230, 200, 40);
            painter.present();
        }
    });
    std::vector<std::thread> pumps;
    for (;;) {
        auto guest = std::make_shared<platform::Socket>(platform::acceptTcp(listener));
        if (!guest->valid()) continue;
        auto relay = std::make_shared<platform::Socket>(platform::connectTcp("127.0.0.1", 8787, 2000));
        if (!relay->valid()) continue;
        platform::setNoDelay(*guest, true);
        platform::setNoDelay(*relay, true);
        pumps.emplace_back(pump, guest, relay);
        pumps.emplace_back(pump, relay, guest);
    }
}

std::mutex pairMutex;
std::vector<std::string> pairRequests;

void approvePairings() {
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> lock(pairMutex);
        ids.swap(pairRequests);
    }
    for (const std::string& id : ids) host::approvePairing(id);
}

struct Guest {
    std::unique_ptr<test::TempDir> data;
    test::QuarnChild child;
};

// Waits until `ready` holds (approving pairings meanwhile); false after 60 s.
template <typename Ready>
bool waitFor(Ready ready) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        approvePairings();
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Whether the guest printed that its stream plays.
bool playing(const Guest& guest) {
    std::string printed;
    readFile(guest.child.output, printed);
    return printed.find("Playing as Player") != std::string::npos;
}

// What starts guest `n` as a player's own computer: the device id comes from /etc/machine-id, and a
// guest of a device already playing takes that one's place (so on one machine every second guest
// ended the stream of the one before, and the host streamed to nobody). Each guest sees a machine
// identity of its own in a mount namespace of its own; an ordinary user makes that in a user
// namespace of his own too, where the guest runs as its root (only the host's time is measured).
std::vector<std::string> ownMachine(const test::TempDir& data, int n) {
    if (access("/etc/machine-id", F_OK) != 0) return {};  // the id then comes from its own data folder
    const std::string identity = data.file("machine-id");
    test::writeTestFile(identity, std::string(31, 'b') + std::to_string(n % 10) + "\n");
    std::vector<std::string> words = {"/usr/bin/unshare"};
    if (geteuid() != 0) words.insert(words.end(), {"--user", "--map-root-user"});
    words.insert(words.end(), {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                               "mount --bind \"$0\" /etc/machine-id && exec \"$@\"", identity});
    return words;
}

// The host's share of a core with 1..maxGuests guests joining `joinText` one after the other.
std::vector<double> measurePath(const std::string& joinText, const test::TempDir& folder, const std::string& name) {
    std::vector<double> shares;
    std::vector<Guest> guests;
    for (int n = 1; n <= maxGuests; ++n) {
        Guest guest;
        guest.data = std::make_unique<test::TempDir>("quarn-guest");
        // The guests play their sound through the sound server (no SDL driver of their own).
        guest.child = test::startQuarn({"QUARN_DATA_DIR=" + guest.data->path(), "SDL_AUDIODRIVER="},
                                       folder.file(name + "-guest" + std::to_string(n) + ".txt"), {},
                                       {"--guest", "--join", joinText, "--headless", "--log"}, QUARN_EXECUTABLE,
                                       ownMachine(*guest.data, n));
        guests.push_back(std::move(guest));
        if (!waitFor([&] { return playing(guests.back()); })) {
            std::fprintf(stderr, "%s: guest %d did not start playing (its output: %s)\n", name.c_str(), n,
                         guests.back().child.output.c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        const double before = bench::processMs();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(measureMs));
        const double wall = bench::millisecondsSince(start);
        shares.push_back(100.0 * (bench::processMs() - before) / wall);
    }
    for (Guest& guest : guests) {
        if (guest.child.pid > 0) kill(guest.child.pid, SIGTERM);
    }
    for (Guest& guest : guests) {
        if (test::waitForExit(guest.child, std::chrono::seconds(20)) < 0) test::killQuarn(guest.child);
    }
    return shares;
}

// Least-squares slope of the shares over the guest counts 1..n.
double slope(const std::vector<double>& shares) {
    const size_t n = shares.size();
    if (n < 2) return 0;
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < n; ++i) {
        meanX += static_cast<double>(i + 1);
        meanY += shares[i];
    }
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);
    double top = 0, bottom = 0;
    for (size_t i = 0; i < n; ++i) {
        top += (static_cast<double>(i + 1) - meanX) * (shares[i] - meanY);
        bottom += (static_cast<double>(i + 1) - meanX) * (static_cast<double>(i + 1) - meanX);
    }
    return top / bottom;
}

// A game beside the host, in a process of its own so that its time does not count as the host's:
// this program started again with --busy-cores. Killed by its process id.
pid_t startGame() {
    const char* argv[] = {"relay_cost_bench", "--busy-cores", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--busy-cores") {
        bench::BusyCores game;
        for (;;) pause();
    }
    const bench::Run run = bench::parseRun(argc, argv);
    const bool quick = run.quick;
    if (quick) {
        maxGuests = 1;
        settleMs = measureMs = 300;
        sweeps = 1;
    }
    test::TempDir folder("quarn-relay-bench");
    setenv("QUARN_DATA_DIR", folder.path().c_str(), 1);
    test::PrivateXServer screen(kWidth, kHeight);
    if (!screen.running()) {
        std::fprintf(stderr, "no X server: %s\n", screen.why().c_str());
        return 1;
    }
    // The host streams a tone on the first output; the guests play it on the second.
    test::PrivateSoundServer sound({"quarn_host_out", "quarn_guests_out"});
    if (!sound.running()) {
        std::fprintf(stderr, "no sound server: %s\n", sound.why().c_str());
        return 1;
    }
    setenv("PULSE_SINK", "quarn_guests_out", 1);
    // The helper is forked before this process starts any thread; it plays the tone too.
    platform::Socket listener = platform::listenTcp("127.0.0.1", 0, 16);
    const uint16_t tunnelPort = platform::localAddress(listener).port;
    const pid_t helper = fork();
    if (helper == 0) runHelper(std::move(listener));
    listener.close();

    // The network connector stand-in only reports its public address; the helper forwards.
    const std::string connector = folder.file("cloudflared");
    test::writeTestFile(connector, "#!/bin/sh\necho 'INF |  https://abc-def.trycloudflare.com  |'\nexec sleep 3600\n");
    ::chmod(connector.c_str(), 0755);
    Settings::instance().setStringOrErase("Streaming.CloudflaredPath", connector);
    // Guests must not find the relay on this machine's network: they come through the connector.
    host::setInterfaceLister([] { return std::vector<platform::NetworkInterface>{}; });

    HostCallbacks callbacks;
    callbacks.pairRequest = [](const std::string& deviceId, const std::string&) {
        std::lock_guard<std::mutex> lock(pairMutex);
        pairRequests.push_back(deviceId);
    };
    std::string error;
    if (!host::start(callbacks, error)) {
        std::fprintf(stderr, "could not start the host: %s\n", error.c_str());
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
        return 1;
    }
    std::printf("host processor time (%% of one core) as %s, %dx%d at 60 pictures a second, %d ms at each count, %d "
                "sweeps of each path\n",
                bench::runnerText().c_str(), kWidth, kHeight, measureMs, sweeps);
    bench::Goals goals(quick);
    for (const bool loaded : {false, true}) {
        if (quick && loaded) break;
        const std::string mode = loaded ? "loaded" : "quiet";
        const pid_t game = loaded ? startGame() : -1;
        // Sweeps of each path in turn; the shares at each count and the slopes, one per sweep.
        std::vector<std::vector<double>> shares[2];  // LAN, relay
        std::vector<double> slopes[2];
        bool complete = true;
        for (int sweep = 0; sweep < sweeps; ++sweep) {
            const std::string tag = mode + std::to_string(sweep);
            const std::vector<double> lan = measurePath("127.0.0.1", folder, tag + "-lan");
            std::vector<double> relay;
            if (host::startRelay(error) && waitFor([] { return !host::relayStatus().inviteLine.empty(); })) {
                const std::string code = host::relayStatus().inviteLine.substr(7, 6);
                relay = measurePath("QUARN1 " + code + " http://127.0.0.1:" + std::to_string(tunnelPort), folder,
                                    tag + "-relay");
                host::stopRelay();
            } else {
                std::fprintf(stderr, "remote co-op did not start: %s %s\n", error.c_str(),
                             host::relayStatus().statusText.c_str());
            }
            const size_t guests = static_cast<size_t>(maxGuests);
            complete = complete && lan.size() == guests && relay.size() == guests;
            for (int path = 0; path < 2; ++path) {
                shares[path].push_back(path == 0 ? lan : relay);
                slopes[path].push_back(slope(shares[path].back()));
            }
        }
        if (game > 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }

        std::printf("%s%s:\n  guests   LAN  relay (median of the sweeps)\n", mode.c_str(),
                    loaded ? ", a game of one busy thread per core beside the host" : "");
        for (size_t i = 0; i < static_cast<size_t>(maxGuests); ++i) {
            double median[2] = {0, 0};
            for (int path = 0; path < 2; ++path) {
                std::vector<double> atCount;
                for (const std::vector<double>& sweep : shares[path]) {
                    if (i < sweep.size()) atCount.push_back(sweep[i]);
                }
                if (!atCount.empty()) median[path] = bench::median(atCount);
            }
            std::printf("  %6zu %5.1f  %5.1f\n", i + 1, median[0], median[1]);
        }
        for (std::vector<double>& pathSlopes : slopes) std::sort(pathSlopes.begin(), pathSlopes.end());
        const double lanSlope = bench::median(slopes[0]), relaySlope = bench::median(slopes[1]);
        std::printf("  floor, each further guest on the LAN path: %+.1f %% of a core (sweeps %+.1f to %+.1f)\n",
                    lanSlope, slopes[0].front(), slopes[0].back());
        std::printf("  each further guest through the relay:      %+.1f %% of a core (sweeps %+.1f to %+.1f)\n",
                    relaySlope, slopes[1].front(), slopes[1].back());
        std::printf("  goal: relay per extra guest <= the LAN's %+.1f %% of a core: %+.1f %% over it, %s\n", kTolerance,
                    relaySlope - lanSlope,
                    goals.check(complete && relaySlope <= lanSlope + kTolerance, "relay cost per guest (" + mode + ")"));
    }
    host::stop();
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    return bench::finishRun(run, goals);
}
