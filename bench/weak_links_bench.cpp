// How a guest's picture and sound hold up on a link that fails, is slow or loses at random, beside
// guests on clean links: the real host in this process streams a busy screen at 8 Mbit/s and a tone
// to copies of the real program as headless guests on three machines of a network of the bench's
// own (testing/lan_network.h), each on a link of its own through a relay that cuts it, holds it to
// a rate with a 100 ms queue, or loses a share of what crosses it, and counts what crosses: the
// pictures a guest can show (whole, in order) and the packets of its sound that arrive whole. Each
// figure stands beside a floor measured in the same run, on the same host, at the same time:
// - a cut of 1.5, 2.5 and 3.5 s on a clean guest's link, beside a guest on a 1 Mbit/s link (which
//   gets the smaller picture) and again without it: seconds from the link's return until the guest
//   is on the full picture for good; floor: until it shows a picture at all. Goal: within 5 s;
// - a guest on a 2 Mbit/s link beside that weak guest, its link cleared: seconds until it is on the
//   full picture for good; floor: until it shows a picture. Goal: within 15 s;
// - a guest joining through 10 % random loss, once without and once with 200 ms each way: seconds
//   on the smaller picture in its first minute; floor: a clean guest's beside it. Goal: at most 5 s;
// - a guest joining on a 2 Mbit/s link, and on a 1 Mbit/s one (too slow for its sound alone: the
//   picture still comes at what is left): whole pictures a second over 30 s from its first; floor:
//   a clean guest's. Goal: at least 15;
// - a clean guest's link falling to 2 Mbit/s: the share of its sound that arrives in the first 5 s
//   and over 30 s; floor: a clean guest's share meanwhile. Goals: 0.8 and 0.9 of the floor;
// - a guest settled on a 2 Mbit/s link beside a clean one, over 30 s: the share of its sound that
//   arrives (goal 0.9 of the clean guest's), its whole pictures a second (goal 40), and what reached
//   the clean guest of the rate it was sent (goal 0.9).
// Quiet, and loaded: one busy thread per core beside it all, as a game keeps them.
//
// Needs network namespaces of its own (root, or an ordinary user in a user namespace of his own):
// run it as root (unshare -n sh -c 'ip link set lo up && build/bench/weak_links_bench'); it then
// runs as an ordinary user too and prints both (bench/run_as.h). --quick: one cut of a guest beside
// a clean one, quiet, no goal. --cell NAME (cuts, wayback, lossy, join, falls, settled) runs that
// cell alone, --times N times over, and --mode quiet or loaded only that mode: to see how a cell's
// figure spreads from run to run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "foundation/guarded.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/guest/test_support/lan_guest.h"
#include "streaming/guest/test_support/lan_traffic.h"
#include "streaming/host/host.h"
#include "streaming/host/host_control.h"
#include "streaming/host/host_lifecycle.h"
#include "testing/lan_network.h"
#include "testing/media/private_sound_server.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/temp_dir.h"

namespace {

using namespace qn;
using host::live::kHeight;
using host::live::kWidth;
using host::live::LanGuest;
using host::live::ShownPictures;
using host::live::steadyMs;
using host::live::Traffic;
using test::LanNetwork;

bool quick = false;
std::string onlyCell;  // empty: every cell
int cellTimes = 1;

// Waits (at most `limitMs`) until the condition holds, looking every 20 ms.
bool waitUntil(const std::function<bool()>& condition, int64_t limitMs = 60000) {
    const int64_t until = steadyMs() + limitMs;
    while (!condition()) {
        if (steadyMs() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void sleepMs(int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The host, and who asked to pair and joined.
class Stage {
public:
    Stage() {
        HostCallbacks callbacks;
        callbacks.pairRequest = [this](const std::string& id, const std::string&) { asked_.lock()->push_back(id); };
        callbacks.status = [this](const std::string& line) {
            if (line.rfind("Player ", 0) == 0 && line.size() > 8 && line.substr(line.size() - 8) == " joined.") {
                ++joined_;
            }
        };
        started_ = host::start(callbacks, why_);
    }
    ~Stage() {
        if (started_) host::stop();
    }
    bool started() const { return started_; }
    const std::string& why() const { return why_; }

    // Approves every pairing request until `players` more joined; false after a minute.
    bool approveUntilJoined(int players) {
        const int until = joined_.load() + players;
        return waitUntil([&] {
            std::vector<std::string> ids;
            asked_.lock()->swap(ids);
            for (const std::string& id : ids) host::approvePairing(id);
            return joined_.load() >= until;
        });
    }

private:
    Guarded<std::vector<std::string>> asked_;
    std::atomic<int> joined_{0};
    std::string why_;
    bool started_ = false;
};

// This PC and three machines, and what crossed each machine's link.
class Network {
public:
    Network()
        : lan(3, [this](int machine, const uint8_t* packet, size_t size, bool toMachine, bool crosses) {
              (*traffic_.lock())[machine].note(packet, size, toMachine, crosses);
          }) {}
    Traffic traffic(int machine) { return (*traffic_.lock())[machine]; }

private:
    Guarded<std::map<int, Traffic>> traffic_;

public:
    LanNetwork lan;
};

// The guests of one scenario, each on its machine, gone (leaving as on Esc) with it.
class Guests {
public:
    Guests(Stage& stage, Network& network, const std::vector<int>& machines) {
        for (const int machine : machines) guests_.push_back(std::make_unique<LanGuest>(network.lan, machine,
                                                                                        std::vector<std::string>{}));
        joined_ = stage.approveUntilJoined(static_cast<int>(machines.size()));
    }
    ~Guests() {
        for (auto& guest : guests_) guest->child().terminate();
        for (auto& guest : guests_) guest->child().wait(std::chrono::seconds(30));
    }
    bool joined() const { return joined_; }

private:
    std::vector<std::unique_ptr<LanGuest>> guests_;
    bool joined_ = false;
};

// Whether the newest `count` pictures whose first fragment reached the machine are `width` wide.
bool newestAre(const Traffic& t, uint16_t width, size_t count) {
    if (t.widths.size() < count) return false;
    auto it = t.widths.rbegin();
    for (size_t i = 0; i < count; ++i, ++it) {
        if (it->second != width) return false;
    }
    return true;
}

// From `fromMs` on: when the guest first showed a picture, and when it showed the first full-sized
// picture of the run of them it is still in (-1: none).
struct Return {
    int64_t firstMs = -1;
    int64_t fullMs = -1;
};
Return returnAfter(const ShownPictures& shown, int64_t fromMs) {
    Return r;
    for (const ShownPictures::Shown& s : shown.shown()) {
        if (s.atMs < fromMs) continue;
        if (r.firstMs < 0) r.firstMs = s.atMs;
        if (s.width == kWidth) {
            if (r.fullMs < 0) r.fullMs = s.atMs;
        } else {
            r.fullMs = -1;
        }
    }
    return r;
}

// Seconds it showed the smaller picture between `fromMs` and `toMs`: from each smaller one shown to
// the next full-sized one.
double secondsOnSmaller(const ShownPictures& shown, int64_t fromMs, int64_t toMs) {
    int64_t smallMs = 0, since = -1, last = fromMs;
    for (const ShownPictures::Shown& s : shown.shown()) {
        if (s.atMs < fromMs || s.atMs > toMs) continue;
        if (s.width != kWidth && since < 0) since = s.atMs;
        if (s.width == kWidth && since >= 0) {
            smallMs += s.atMs - since;
            since = -1;
        }
        last = s.atMs;
    }
    if (since >= 0) smallMs += std::max(last, toMs) - since;
    return static_cast<double>(smallMs) / 1000;
}

// The share of the sound sent it that arrived whole between two looks at its traffic.
double soundShare(const Traffic& from, const Traffic& to) {
    const int sent = to.soundOffered - from.soundOffered;
    return sent > 0 ? static_cast<double>(to.soundArrived - from.soundArrived) / sent : 0;
}

const LanNetwork::Conditions kSlow{.bitsPerSecond = 2000000, .queueMs = 100};
const LanNetwork::Conditions kWeak{.bitsPerSecond = 1000000, .queueMs = 100};

// A clean guest on machine 0 cut for each of `cutsMs`, beside a clean guest on machine 1 and, with
// `weak`, a guest on a 1 Mbit/s link on machine 2. Each cut's return, from its link's.
std::vector<std::pair<int, Return>> cuts(Stage& stage, Network& network, bool weak, const std::vector<int>& cutsMs) {
    std::vector<std::pair<int, Return>> returns;
    // The cell before it (of the mode before) may have left the cut guest's link slow.
    network.lan.setConditions(0, {});
    network.lan.setConditions(2, weak ? kWeak : LanNetwork::Conditions{});
    std::vector<int> machines = {0, 1};
    if (weak) machines.push_back(2);
    Guests guests(stage, network, machines);
    if (!guests.joined()) return returns;
    const bool settled =
        waitUntil([&] { return newestAre(network.traffic(0), kWidth, 120) && newestAre(network.traffic(1), kWidth, 60); }) &&
        (!weak || waitUntil([&] { return newestAre(network.traffic(2), kWidth / 2, 60); }));
    if (!settled) return returns;
    for (const int cutMs : cutsMs) {
        network.lan.setConditions(0, {.cut = true});
        sleepMs(cutMs);
        network.lan.setConditions(0, {});
        const int64_t back = steadyMs();
        waitUntil([&] { return network.traffic(0).widths.size() > 0 && steadyMs() - back > 2000 &&
                               newestAre(network.traffic(0), kWidth, 120); });
        const Return r = returnAfter(network.traffic(0).shown, back);
        returns.emplace_back(cutMs, Return{r.firstMs < 0 ? -1 : r.firstMs - back, r.fullMs < 0 ? -1 : r.fullMs - back});
        sleepMs(3000);
    }
    return returns;
}

// A guest on machine 0 on a 2 Mbit/s link beside a weak guest and a clean one, its link cleared.
Return wayBack(Stage& stage, Network& network) {
    network.lan.setConditions(0, kSlow);
    network.lan.setConditions(2, kWeak);
    Guests guests(stage, network, {0, 1, 2});
    if (!guests.joined()) return {};
    if (!waitUntil([&] { return newestAre(network.traffic(0), kWidth / 2, 120) && newestAre(network.traffic(2), kWidth / 2, 60); })) {
        return {};
    }
    sleepMs(10000);  // settled: its waits to try again have grown
    network.lan.setConditions(0, {});
    const int64_t cleared = steadyMs();
    waitUntil([&] { return steadyMs() - cleared > 2000 && newestAre(network.traffic(0), kWidth, 120); });
    const Return r = returnAfter(network.traffic(0).shown, cleared);
    return {r.firstMs < 0 ? -1 : r.firstMs - cleared, r.fullMs < 0 ? -1 : r.fullMs - cleared};
}

// A guest joining through 10 % loss (and `delayMs` each way) beside a clean one: seconds each spent
// on the smaller picture in the first minute.
std::pair<double, double> lossy(Stage& stage, Network& network, int delayMs) {
    network.lan.setConditions(0, {.loss = 0.1, .delayMs = delayMs});
    network.lan.setConditions(2, {});
    const int64_t from = steadyMs();
    Guests guests(stage, network, {0, 1});
    if (!guests.joined()) return {-1, -1};
    sleepMs(60000 - (steadyMs() - from));
    const int64_t to = steadyMs();
    return {secondsOnSmaller(network.traffic(0).shown, from, to), secondsOnSmaller(network.traffic(1).shown, from, to)};
}

// A guest joining on a slow link beside a clean one: each one's whole pictures a second over 30 s
// from the slow guest's first.
std::pair<double, double> joinSlow(Stage& stage, Network& network, const LanNetwork::Conditions& link) {
    network.lan.setConditions(0, link);
    const size_t shownBefore = network.traffic(0).shown.shown().size();
    Guests guests(stage, network, {0, 1});
    if (!guests.joined() || !waitUntil([&] { return network.traffic(0).shown.shown().size() > shownBefore; })) {
        return {-1, -1};
    }
    const int64_t from = steadyMs();
    sleepMs(30000);
    const int64_t to = steadyMs();
    return {network.traffic(0).shown.between(from, to).perSecond, network.traffic(1).shown.between(from, to).perSecond};
}

// A clean guest's link falls to 2 Mbit/s: the share of its sound, and of a clean guest's, that
// arrived in the first 5 s and over 30 s.
struct Fall {
    double first5 = -1, over30 = -1, clean5 = -1, clean30 = -1;
};
Fall falls(Stage& stage, Network& network) {
    network.lan.setConditions(0, {});
    Guests guests(stage, network, {0, 1});
    Fall fall;
    if (!guests.joined() ||
        !waitUntil([&] { return newestAre(network.traffic(0), kWidth, 120) && network.traffic(0).soundArrived > 300; })) {
        return fall;
    }
    sleepMs(3000);
    const Traffic start[2] = {network.traffic(0), network.traffic(1)};
    network.lan.setConditions(0, kSlow);
    sleepMs(5000);
    fall.first5 = soundShare(start[0], network.traffic(0));
    fall.clean5 = soundShare(start[1], network.traffic(1));
    sleepMs(25000);
    fall.over30 = soundShare(start[0], network.traffic(0));
    fall.clean30 = soundShare(start[1], network.traffic(1));
    return fall;
}

// A guest settled on a 2 Mbit/s link beside a clean one, over 30 s.
struct Settled {
    double sound = -1, cleanSound = -1, pictures = -1, cleanPictures = -1;
    double cleanCarried = -1;  // of what the host sent the clean guest, the share that reached it
};
Settled slowSound(Stage& stage, Network& network) {
    network.lan.setConditions(0, kSlow);
    Guests guests(stage, network, {0, 1});
    Settled settled;
    if (!guests.joined() || !waitUntil([&] { return network.traffic(0).udpInUse && newestAre(network.traffic(0), kWidth / 2, 300); })) {
        return settled;
    }
    const Traffic start[2] = {network.traffic(0), network.traffic(1)};
    const int64_t from = steadyMs();
    int64_t sentSum = 0;
    int samples = 0;
    while (steadyMs() - from < 30000) {
        sleepMs(200);
        sentSum += host::currentBitrate();
        ++samples;
    }
    const int64_t to = steadyMs();
    const Traffic end[2] = {network.traffic(0), network.traffic(1)};
    settled.sound = soundShare(start[0], end[0]);
    settled.cleanSound = soundShare(start[1], end[1]);
    settled.pictures = end[0].shown.between(from, to).perSecond;
    settled.cleanPictures = end[1].shown.between(from, to).perSecond;
    const double sent = samples > 0 ? static_cast<double>(sentSum) / samples : 0;
    const double carried = static_cast<double>(end[1].pictureBytes - start[1].pictureBytes) * 8 * 1000 /
                           static_cast<double>(to - from);
    settled.cleanCarried = sent > 0 ? carried / sent : -1;
    return settled;
}

std::string seconds(int64_t ms) {
    if (ms < 0) return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000);
    return text;
}

void runCells(Stage& stage, Network& network, const std::string& mode, bench::Goals& goals);

// One mode's scenarios, printed with their goals.
void runMode(Stage& stage, Network& network, const std::string& mode, bench::Goals& goals) {
    std::printf("%s:\n", mode.c_str());
    std::fflush(stdout);
    if (quick) {
        for (const auto& [cutMs, r] : cuts(stage, network, false, {1500})) {
            std::printf("  cut %.1f s beside a clean guest: a picture again after %s, the full picture for good after %s\n",
                        cutMs / 1000.0, seconds(r.firstMs).c_str(), seconds(r.fullMs).c_str());
        }
        return;
    }
    for (int time = 0; time < cellTimes; ++time) runCells(stage, network, mode, goals);
}

// Each cell of one mode, or the one --cell names.
void runCells(Stage& stage, Network& network, const std::string& mode, bench::Goals& goals) {
    const auto runs = [](const char* cell) { return onlyCell.empty() || onlyCell == cell; };
    for (const bool weak : {true, false}) {
        if (!runs("cuts")) break;
        const std::vector<std::pair<int, Return>> returns = cuts(stage, network, weak, {1500, 2500, 3500});
        if (returns.empty()) {
            // Nothing to cut: the guests never settled, the clean ones on the full picture.
            std::printf("  cuts %s: the guests were not on their pictures within a minute of joining; goal: %s\n",
                        weak ? "beside a guest on a 1 Mbit/s link" : "beside clean guests only",
                        goals.check(false, "settled before the cuts (" + mode + (weak ? ", beside a weak guest" : "") + ")"));
            std::fflush(stdout);
        }
        for (const auto& [cutMs, r] : returns) {
            std::printf("  cut %.1f s, %s: the full picture for good after %s (floor: a picture again after %s); goal "
                        "within 5 s: %s\n",
                        cutMs / 1000.0, weak ? "beside a guest on a 1 Mbit/s link" : "beside clean guests only",
                        seconds(r.fullMs).c_str(), seconds(r.firstMs).c_str(),
                        goals.check(r.fullMs >= 0 && r.fullMs <= 5000,
                                    "back after a cut (" + mode + (weak ? ", beside a weak guest" : "") + ")"));
            std::fflush(stdout);
        }
    }
    if (runs("wayback")) {
        const Return back = wayBack(stage, network);
        std::printf("  a 2 Mbit/s link cleared beside a guest on a 1 Mbit/s link: the full picture for good after %s "
                    "(floor: a picture after %s); goal within 15 s: %s\n",
                    seconds(back.fullMs).c_str(), seconds(back.firstMs).c_str(),
                    goals.check(back.fullMs >= 0 && back.fullMs <= 15000, "back once its link clears (" + mode + ")"));
        std::fflush(stdout);
    }
    for (const int delayMs : {0, 200}) {
        if (!runs("lossy")) break;
        const auto [onSmaller, cleanOnSmaller] = lossy(stage, network, delayMs);
        std::printf("  10 %% lost at random%s: %.1f s of its first minute on the smaller picture (floor: the clean "
                    "guest's %.1f s); goal at most 5 s: %s\n",
                    delayMs > 0 ? " with 200 ms each way" : "", onSmaller, cleanOnSmaller,
                    goals.check(onSmaller >= 0 && onSmaller <= 5, "random loss (" + mode + ")"));
        std::fflush(stdout);
    }
    // On 1 Mbit/s the sound alone does not fit: the picture still comes at what is left.
    for (const LanNetwork::Conditions& link : {kSlow, kWeak}) {
        if (!runs("join")) break;
        const auto [joined, cleanJoined] = joinSlow(stage, network, link);
        const int mbits = static_cast<int>(link.bitsPerSecond / 1000000);
        std::printf("  joined on a %d Mbit/s link: %.1f whole pictures a second over 30 s (floor: the clean guest's "
                    "%.1f); goal at least 15: %s\n",
                    mbits, joined, cleanJoined,
                    goals.check(joined >= 15, "joining on a " + std::to_string(mbits) + " Mbit/s link (" + mode + ")"));
        std::fflush(stdout);
    }
    if (runs("falls")) {
        const Fall fall = falls(stage, network);
        std::printf("  a link falling to 2 Mbit/s: %.1f %% of its sound in the first 5 s, %.1f %% over 30 s (floor: the "
                    "clean guest's %.1f %% and %.1f %%); goals 0.8 and 0.9 of the floor: %.2f %s, %.2f %s\n",
                    fall.first5 * 100, fall.over30 * 100, fall.clean5 * 100, fall.clean30 * 100,
                    fall.clean5 > 0 ? fall.first5 / fall.clean5 : 0,
                    goals.check(fall.clean5 > 0 && fall.first5 >= 0.8 * fall.clean5, "a falling link's first 5 s (" + mode + ")"),
                    fall.clean30 > 0 ? fall.over30 / fall.clean30 : 0,
                    goals.check(fall.clean30 > 0 && fall.over30 >= 0.9 * fall.clean30, "a falling link's 30 s (" + mode + ")"));
        std::fflush(stdout);
    }
    if (!runs("settled")) return;
    const Settled settled = slowSound(stage, network);
    std::printf("  settled on a 2 Mbit/s link, 30 s: %.1f %% of its sound (floor: the clean guest's %.1f %%; goal 0.9 "
                "of it: %.2f %s), %.1f whole pictures a second (the clean guest's %.1f; goal 40: %s); the clean guest "
                "got %.2f of what it was sent (goal 0.9: %s)\n",
                settled.sound * 100, settled.cleanSound * 100,
                settled.cleanSound > 0 ? settled.sound / settled.cleanSound : 0,
                goals.check(settled.cleanSound > 0 && settled.sound >= 0.9 * settled.cleanSound,
                            "a slow guest's sound (" + mode + ")"),
                settled.pictures, settled.cleanPictures,
                goals.check(settled.pictures >= 40, "a slow guest's pictures (" + mode + ")"), settled.cleanCarried,
                goals.check(settled.cleanCarried >= 0.9, "the clean guest beside it (" + mode + ")"));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Run run = bench::parseRun(argc, argv);
    quick = run.quick;
    std::string onlyMode;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cell") == 0) onlyCell = argv[i + 1];
        if (std::strcmp(argv[i], "--times") == 0) cellTimes = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--mode") == 0) onlyMode = argv[i + 1];
    }
    // An ordinary user makes the bench's network in a user namespace of his own: the run starts
    // itself again there.
    if (geteuid() != 0 && getenv("QUARN_WEAK_LINKS_INSIDE") == nullptr) {
        // By an open descriptor of its own program, which stays the program that runs even when a
        // build replaces the file meanwhile (its path then names nothing).
        const int self = open("/proc/self/exe", O_RDONLY);
        if (self < 0) {
            std::printf("cannot open its own program again: %s\n", std::strerror(errno));
            return 1;
        }
        std::vector<std::string> arguments = {"/usr/bin/unshare", "--map-current-user", "--keep-caps", "--net",
                                              "--mount", "--", "/proc/self/fd/" + std::to_string(self)};
        arguments.insert(arguments.end(), run.arguments.begin() + 1, run.arguments.end());
        setenv("QUARN_WEAK_LINKS_INSIDE", bench::runnerText().c_str(), 1);
        std::vector<char*> argvAgain;
        for (std::string& a : arguments) argvAgain.push_back(a.data());
        argvAgain.push_back(nullptr);
        execv(argvAgain[0], argvAgain.data());
        std::printf("cannot start again in a user namespace of its own: %s\n", std::strerror(errno));
        return 1;
    }
    const char* outside = getenv("QUARN_WEAK_LINKS_INSIDE");
    const std::string runner =
        outside != nullptr ? std::string(outside) + ", in a user namespace of its own" : bench::runnerText();
    test::TempDir folder("quarn-weak-links-bench");
    setenv("QUARN_DATA_DIR", folder.path().c_str(), 1);
    test::PrivateSoundServer sound({"quarn_host_out"});
    if (!sound.running()) {
        std::printf("no sound server: %s\n", sound.why().c_str());
        return 1;
    }
    test::PrivateXServer screen(kWidth, kHeight, true);
    if (!screen.running()) {
        std::printf("no X server: %s\n", screen.why().c_str());
        return 1;
    }
    test::TonePlayer tone(1000);
    if (!tone.waitUntilPlaying()) {
        std::printf("the tone does not play: %s\n", tone.why().c_str());
        return 1;
    }
    host::setStreamLimits(1080, 8);
    bench::Goals goals(quick);
    {
        Network network;
        if (!network.lan.ready()) {
            std::printf("no network of the bench's own: %s\n", network.lan.failure().c_str());
            return 1;
        }
        host::live::BusyScreen busy;
        Stage stage;
        if (!stage.started()) {
            std::printf("could not start the host: %s\n", stage.why().c_str());
            return 1;
        }
        std::printf("weak links as %s: a %dx%d screen changing all over 60 times a second at 8 Mbit/s, a tone\n",
                    runner.c_str(), kWidth, kHeight);
        for (const bool loaded : {false, true}) {
            if (quick && loaded) break;
            if (!onlyMode.empty() && onlyMode != (loaded ? "loaded" : "quiet")) continue;
            std::unique_ptr<bench::BusyCores> game;
            if (loaded) game = std::make_unique<bench::BusyCores>();
            runMode(stage, network, loaded ? "loaded, a game of one busy thread per core beside it all" : "quiet", goals);
        }
    }
    return bench::finishRun(run, goals);
}
