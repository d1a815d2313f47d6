// Sound as a player hears it: a 440/660 Hz tone plays on the host's output of a sound server of the
// bench's own; the real host records that output and streams it, with the picture of a screen that
// changes 60 times a second, to the real guest code, which plays on a second output; parec records
// the second output and the recording is listened to:
// - holes: every stretch of 1 ms or more where the tone is below half its loudness on either side
//   (silence, a fade, or two stretches of the wave joined out of step), per minute;
// - the start-up gap: the longest hole in the first 2 s after the first sound;
// - clicks: samples that leave the tone's own course by more than a tenth of its loudness (a fade
//   of a millisecond or longer stays far below that; a splice or a hard stop does not).
// Once on clean loopback, once with 2 % and once with 10 % of the sound datagrams lost (seeded), where
// the share of the sound time in holes is weighed against the share lost. The floor is the same
// tone looped straight from the first output to the second by the sound server, recorded the same
// way. Quiet, and loaded: one busy thread per core beside it all, as a game keeps them, the floor
// included. Goals in both: on clean loopback no more holes than the floor and a start-up gap of at
// most 100 ms; at 2 % loss no more clicks than the floor (which loses nothing) and two; at 10 % loss
// holes over no more than a fifth of the share of the sound lost (a lost packet filled with silence
// and fades costs more than its own length).
//
// Run as root, it also runs as an ordinary user and prints both (bench/run_as.h); `--quick` as the
// first argument: one quiet 3 s window on clean loopback, no goals.
//
// Uses the host's fixed ports 28765-28770: run it where no host or test holds them (in a network
// namespace of its own: unshare -n sh -c 'ip link set lo up && build/bench/sound_continuity_bench').
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "foundation/paths.h"
#include "platform/sockets.h"
#include "platform/thread_priority.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_log.h"
#include "streaming/host/host.h"
#include "testing/media/private_sound_server.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/media/x_painter.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qn;

constexpr int kRate = 48000;
constexpr int kLeftHz = 440, kRightHz = 660;
double windowSeconds = 30;  // shorter in the quick round
constexpr const char* kHostOutput = "quarn_host_out";
constexpr const char* kGuestOutput = "quarn_guest_out";

// What the recording sounds like from its first sound on, for windowSeconds.
struct Listening {
    bool heard = false;
    double firstSoundS = 0;  // into the recording
    int holes = 0;
    double holeMs = 0;
    double startGapMs = 0;
    int clicks = 0;
    double loudestJump = 0;  // share of the tone's loudness
    double seconds = 0;
    double holesPerMinute() const { return seconds > 0 ? holes * 60.0 / seconds : 0; }
    double holeShare() const { return seconds > 0 ? holeMs / (1000 * seconds) : 0; }
};

Listening listen(const std::vector<int16_t>& samples) {
    const int amplitude = test::TonePlayer::kAmplitude;
    const int quiet = amplitude / 20;
    const double clickSize = amplitude / 10.0;
    const size_t frames = samples.size() / 2;
    Listening heard;
    size_t first = 0;
    while (first < frames && std::abs(samples[2 * first]) < quiet && std::abs(samples[2 * first + 1]) < quiet) ++first;
    if (first == frames) return heard;
    heard.heard = true;
    heard.firstSoundS = static_cast<double>(first) / kRate;
    const size_t end = std::min(frames, first + static_cast<size_t>(windowSeconds * kRate));
    heard.seconds = static_cast<double>(end - first) / kRate;
    const size_t startEnd = first + 2 * kRate;
    // A sine's next sample follows from the two before it: x[n] = 2 cos(w) x[n-1] - x[n-2]; and its
    // loudness from two samples in a row: A sin(w) = sqrt(x[n]^2 + x[n-1]^2 - 2 cos(w) x[n] x[n-1]).
    double cosine[2], sine[2];
    for (int c = 0; c < 2; ++c) {
        const double w = 2 * M_PI * (c == 0 ? kLeftHz : kRightHz) / kRate;
        cosine[c] = std::cos(w);
        sine[c] = std::sin(w);
    }
    size_t holeRun = 0;
    size_t lastClick = 0;
    auto closeRun = [&](size_t at) {
        if (holeRun >= kRate / 1000) {
            ++heard.holes;
            const double ms = 1000.0 * static_cast<double>(holeRun) / kRate;
            heard.holeMs += ms;
            if (at - holeRun < startEnd) heard.startGapMs = std::max(heard.startGapMs, ms);
        }
        holeRun = 0;
    };
    for (size_t n = first + 2; n < end; ++n) {
        double jump = 0, loudness = amplitude;
        for (int c = 0; c < 2; ++c) {
            const double x = samples[2 * n + c], x1 = samples[2 * (n - 1) + c], x2 = samples[2 * (n - 2) + c];
            jump = std::max(jump, std::abs(x - 2 * cosine[c] * x1 + x2));
            loudness = std::min(loudness, std::sqrt(std::max(0.0, x * x + x1 * x1 - 2 * cosine[c] * x * x1)) / sine[c]);
        }
        if (loudness < amplitude / 2.0) {
            ++holeRun;
        } else {
            closeRun(n);
        }
        heard.loudestJump = std::max(heard.loudestJump, jump / amplitude);
        if (jump > clickSize) {
            if (lastClick == 0 || n - lastClick > kRate / 100) ++heard.clicks;  // one click per 10 ms
            lastClick = n;
        }
    }
    // A hole that runs to the end of the recording is the end of the run, not a hole.
    return heard;
}

void printListening(const char* label, const Listening& heard) {
    if (!heard.heard) {
        std::printf("  %-32s nothing was heard\n", label);
        return;
    }
    std::printf("  %-32s %5.1f holes/min (%d, %.0f ms in %.0f s), start-up gap %5.1f ms, %d clicks (loudest jump "
                "%.1f %% of the tone), first sound %.2f s into the recording\n",
                label, heard.holesPerMinute(), heard.holes, heard.holeMs, heard.seconds, heard.startGapMs, heard.clicks,
                100 * heard.loudestJump, heard.firstSoundS);
}

// The sound datagrams between the guest and the host, with a share of the host's lost (seeded).
// One thread each way, so nothing waits on the way; each raised as a sound thread is, for it stands
// for the network between two computers, which the game keeping this one's cores busy does not
// hold up.
class LossyRelay {
public:
    explicit LossyRelay(double loss)
        : loss_(loss), toHost_([this] { forwardToHost(); }), toGuest_([this] { forwardToGuest(); }) {}
    ~LossyRelay() {
        done_ = true;
        toHost_.join();
        toGuest_.join();
    }
    uint16_t port() { return platform::localAddress(guestSide_).port; }
    int lost() const { return lost_; }
    int passed() const { return passed_; }

private:
    void forwardToHost() {
        platform::raiseThreadForSound();
        const platform::SocketAddress host{"127.0.0.1", 28767};
        std::vector<uint8_t> buffer(65536);
        while (!done_) {
            if (!platform::waitReadable(guestSide_, 50)) continue;
            platform::SocketAddress from;
            const long n = platform::receiveFrom(guestSide_, buffer.data(), buffer.size(), &from);
            {
                std::lock_guard<std::mutex> lock(guestMutex_);
                guest_ = from;
            }
            if (n > 0) platform::sendTo(hostSide_, buffer.data(), static_cast<size_t>(n), host);
        }
    }
    void forwardToGuest() {
        platform::raiseThreadForSound();
        std::mt19937 random(7);
        std::uniform_real_distribution<double> chance(0, 1);
        std::vector<uint8_t> buffer(65536);
        while (!done_) {
            if (!platform::waitReadable(hostSide_, 50)) continue;
            const long n = platform::receiveFrom(hostSide_, buffer.data(), buffer.size(), nullptr);
            if (n <= 0) continue;
            if (chance(random) < loss_) {
                ++lost_;
                continue;
            }
            ++passed_;
            std::lock_guard<std::mutex> lock(guestMutex_);
            platform::sendTo(guestSide_, buffer.data(), static_cast<size_t>(n), guest_);
        }
    }

    double loss_;
    platform::Socket guestSide_ = platform::bindUdp("127.0.0.1", 0);
    platform::Socket hostSide_ = platform::bindUdp("127.0.0.1", 0);
    std::mutex guestMutex_;
    platform::SocketAddress guest_;
    std::atomic<bool> done_{false};
    std::atomic<int> lost_{0}, passed_{0};
    std::thread toHost_, toGuest_;
};

// A picture that changes 60 times a second, so the host streams as it does while a game runs.
class MovingScreen {
public:
    MovingScreen(int width, int height) : thread_([this, width, height] { run(width, height); }) {}
    ~MovingScreen() {
        stop_ = true;
        thread_.join();
    }

private:
    void run(int width, int height) {
        test::XPainter painter(0, 0, width, height);
        const auto start = Clock::now();
        for (int n = 0; !stop_ && painter.valid(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667LL * n));
            painter.fill(static_cast<uint8_t>(40 + n % 64), 60, 90);
            const int size = height / 4;
            painter.fillRectangles({{(n * 7) % (width - size), height / 3, size, size}}, 230, 200, 40);
            painter.present();
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How often `text` occurs in the guest's log after the first `from` bytes.
int countLogLines(const std::string& log, size_t from, const std::string& text) {
    int count = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

struct PathRun {
    Listening heard;
    int lost = 0, passed = 0;
    int dry = 0, cut = 0, behind = 0;
};

std::atomic<bool> pairAsked{false};
std::mutex pairMutex;
std::string pairDevice;

PathRun runPath(double loss, const std::string& file) {
    PathRun run;
    std::string log;
    readFile(guest::logPath(), log);
    const size_t logFrom = log.size();

    LossyRelay relay(loss);
    test::SoundRecorder recorder(kGuestOutput, file);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the recording runs
    {
        guest::GuestApp app;
        app.ports.audioDatagram = relay.port();
        app.start("127.0.0.1", 0);
        const auto until = Clock::now() + std::chrono::duration<double>(windowSeconds + 4);
        while (Clock::now() < until) {
            if (pairAsked.exchange(false)) {
                std::lock_guard<std::mutex> lock(pairMutex);
                host::approvePairing(pairDevice);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        app.leave();
    }
    run.heard = listen(recorder.stop());
    run.lost = relay.lost();
    run.passed = relay.passed();
    readFile(guest::logPath(), log);
    run.dry = countLogLines(log, logFrom, "Audio ran dry");
    run.cut = countLogLines(log, logFrom, "Audio burst");
    run.behind = countLogLines(log, logFrom, "Audio behind");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Run run = bench::parseRun(argc, argv);
    if (run.quick) windowSeconds = 3;
    test::TempDir folder("quarn-sound-bench");
    setenv("QUARN_DATA_DIR", folder.path().c_str(), 1);
    // The guest plays on the second output through the sound server, as it does on a desktop.
    unsetenv("SDL_AUDIODRIVER");
    setenv("PULSE_SINK", kGuestOutput, 1);
    test::PrivateSoundServer sound({kHostOutput, kGuestOutput});
    if (!sound.running()) {
        std::fprintf(stderr, "no sound server: %s\n", sound.why().c_str());
        return 1;
    }
    test::PrivateXServer screen(1280, 720);
    if (!screen.running()) {
        std::fprintf(stderr, "no X server: %s\n", screen.why().c_str());
        return 1;
    }
    MovingScreen moving(1280, 720);
    test::TonePlayer tone(kLeftHz, kRightHz, kHostOutput);
    if (!tone.waitUntilPlaying()) {
        std::fprintf(stderr, "the tone does not play: %s\n", tone.why().c_str());
        return 1;
    }
    guest::startLog(true);

    HostCallbacks callbacks;
    callbacks.pairRequest = [](const std::string& deviceId, const std::string&) {
        std::lock_guard<std::mutex> lock(pairMutex);
        pairDevice = deviceId;
        pairAsked = true;
    };
    // What a sound thread gets, asked on a thread of its own: the bench's own threads stay ordinary.
    std::string soundThreads;
    std::thread([&] { soundThreads = platform::raiseThreadForSound().text(); }).join();
    std::printf("sound continuity as %s, %.0f s windows, tone %d/%d Hz; sound threads at %s\n",
                bench::runnerText().c_str(), windowSeconds, kLeftHz, kRightHz, soundThreads.c_str());
    bench::Goals goals(run.quick);
    if (run.quick) {
        std::string error;
        if (!host::start(callbacks, error)) {
            std::fprintf(stderr, "could not start the host: %s\n", error.c_str());
            return 1;
        }
        const PathRun clean = runPath(0, folder.file("quick.raw"));
        host::stop();
        printListening("host to guest, clean loopback:", clean.heard);
        return bench::finishRun(run, goals);
    }
    for (const bool loaded : {false, true}) {
        const std::string mode = loaded ? "loaded" : "quiet";
        std::unique_ptr<bench::BusyCores> game;
        if (loaded) game = std::make_unique<bench::BusyCores>();
        // The floor: the sound server itself carries the tone from one output to the other.
        Listening floor;
        {
            test::SoundRecorder recorder(kGuestOutput, folder.file(mode + "-floor.raw"));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto module = sound.control({"load-module", "module-loopback",
                                               std::string("source=") + kHostOutput + ".monitor",
                                               std::string("sink=") + kGuestOutput, "latency_msec=40"});
            std::this_thread::sleep_for(std::chrono::duration<double>(windowSeconds + 2));
            if (module) sound.control({"unload-module", *module});
            floor = listen(recorder.stop());
        }
        std::string error;
        if (!host::start(callbacks, error)) {
            std::fprintf(stderr, "could not start the host: %s\n", error.c_str());
            return 1;
        }
        const platform::RaiseTally heldBack = platform::raiseTally();
        const PathRun clean = runPath(0, folder.file(mode + "-clean.raw"));
        const PathRun lossy = runPath(0.02, folder.file(mode + "-lossy.raw"));
        const PathRun tenth = runPath(0.10, folder.file(mode + "-tenth.raw"));
        host::stop();
        const std::string heldBackLine = bench::heldBackText(heldBack);

        std::printf("%s%s:\n", mode.c_str(),
                    game ? (", beside " + std::to_string(game->threads()) + " busy threads").c_str() : "");
        std::printf("  %s\n", heldBackLine.c_str());
        printListening("floor, the sound server's loopback:", floor);
        printListening("host to guest, clean loopback:", clean.heard);
        std::printf("    guest log: %d underruns, %d bursts cut, %d catch-ups\n", clean.dry, clean.cut, clean.behind);
        printListening("host to guest, 2 % loss:", lossy.heard);
        std::printf("    %d of %d datagrams lost; guest log: %d underruns, %d bursts cut, %d catch-ups\n", lossy.lost,
                    lossy.lost + lossy.passed, lossy.dry, lossy.cut, lossy.behind);
        printListening("host to guest, 10 % loss:", tenth.heard);
        const double lostShare = tenth.lost + tenth.passed > 0 ? tenth.lost / double(tenth.lost + tenth.passed) : 0;
        std::printf("    %d of %d datagrams lost; guest log: %d underruns, %d bursts cut, %d catch-ups\n", tenth.lost,
                    tenth.lost + tenth.passed, tenth.dry, tenth.cut, tenth.behind);
        const std::string tag = " (" + mode + ")";
        std::printf("  goal: clean loopback, holes per minute no more than the floor's: %.1f (floor %.1f), %s\n",
                    clean.heard.holesPerMinute(), floor.holesPerMinute(),
                    goals.check(clean.heard.heard && clean.heard.holes <= floor.holes, "holes" + tag));
        std::printf("  goal: clean loopback start-up gap <= 100 ms: %.1f ms (floor %.1f ms), %s\n",
                    clean.heard.startGapMs, floor.startGapMs,
                    goals.check(clean.heard.heard && clean.heard.startGapMs <= 100, "start gap" + tag));
        std::printf("  goal: 2 %% loss, clicks no more than the floor's + 2: %d (floor %d), %s\n", lossy.heard.clicks,
                    floor.clicks,
                    goals.check(lossy.heard.heard && lossy.heard.clicks <= floor.clicks + 2, "clicks" + tag));
        std::printf("  goal: 10 %% loss, sound time in holes at most 0.2 x the share lost: %.2f %% of %.1f %% lost = "
                    "%.2f x (floor %.2f %%), %s\n",
                    100 * tenth.heard.holeShare(), 100 * lostShare,
                    lostShare > 0 ? tenth.heard.holeShare() / lostShare : 0.0, 100 * floor.holeShare(),
                    goals.check(tenth.heard.heard && tenth.heard.holeShare() <= 0.2 * lostShare, "holes at 10 % loss" + tag));
    }
    return bench::finishRun(run, goals);
}
