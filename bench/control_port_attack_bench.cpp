// How the streaming host's JSON interface answers this PC while another address attacks it: the
// p50 and p95 time of a "/quarn/v1/status" from 127.0.0.1 with the port to itself (the floor) and
// while 64 connections from one other address (127.0.0.2) send a request a byte every 2.5 s and
// come back as soon as the host drops one. Goal: p95 under attack at most 3x the floor's, quiet and
// beside a busy thread per core (a game beside the host; the floor is measured beside it too). Run
// as root, it also runs as an ordinary user and prints both (bench/run_as.h); --quick: one quiet
// round of 20 requests each way, no goal.
//
// Uses the host's fixed ports 28765-28770: run it where no host or test holds them, such as
//   unshare -n sh -c 'ip link set lo up && build/bench/control_port_attack_bench'
#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "bench/timing.h"
#include "platform/sockets.h"
#include "streaming/host/host.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/test_support/loopback_peer.h"
#include "testing/temp_dir.h"

namespace {

using namespace qn;
using Clock = std::chrono::steady_clock;

constexpr int kRequests = 500;  // a round
constexpr int kRounds = 6;
constexpr size_t kHostileConnections = 64;
constexpr auto kDripInterval = std::chrono::milliseconds(2500);
const std::string kDrip = "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\nX-Padding: ";

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

struct Timings {
    std::vector<double> ms;
    int answered = 0;

    void add(const Timings& more) {
        ms.insert(ms.end(), more.ms.begin(), more.ms.end());
        answered += more.answered;
    }
};

// Sequential requests from this PC, each on a connection of its own, as a guest's status poll.
Timings measure(int requests) {
    Timings timings;
    const std::string request = "GET /quarn/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    char buffer[8192];
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        platform::Socket socket = platform::connectTcp("127.0.0.1", host::kHttpPort, 10000);
        std::string answer;
        if (socket.valid() && platform::sendAll(socket, request.data(), request.size())) {
            platform::setReceiveTimeout(socket, 15000);
            for (long got; (got = platform::receiveSome(socket, buffer, sizeof buffer)) > 0;) {
                answer.append(buffer, static_cast<size_t>(got));
            }
        }
        timings.ms.push_back(bench::millisecondsSince(start));
        timings.answered += answer.rfind("HTTP/1.1 200 OK", 0) == 0 ? 1 : 0;
    }
    return timings;
}

// 64 connections from 127.0.0.2 that each send a byte of a request every 2.5 s; one the host
// closes is opened again at once.
class SlowAttacker {
public:
    SlowAttacker() : thread_([this] { run(); }) {}
    ~SlowAttacker() {
        stop_ = true;
        thread_.join();
    }
    int reconnects() const { return reconnects_.load(); }
    // Waits (at most 20 s) until all 64 connected and the host has dropped at least as many again.
    bool inPlace() const {
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            if (opened_.load() && reconnects_.load() >= static_cast<int>(kHostileConnections)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    struct Hostile {
        platform::Socket socket;
        size_t sent = 0;
    };

    platform::Socket open() {
        platform::Socket socket = host::connectFrom("127.0.0.2", host::kHttpPort);
        if (socket.valid()) platform::sendAll(socket, kDrip.data(), 1);
        return socket;
    }

    void run() {
        std::vector<Hostile> hostile(kHostileConnections);
        for (Hostile& h : hostile) h = {open(), 1};
        opened_ = true;
        auto nextDrip = Clock::now() + kDripInterval;
        while (!stop_) {
            std::vector<pollfd> watched;
            for (const Hostile& h : hostile) watched.push_back({h.socket.descriptor(), POLLIN, 0});
            ::poll(watched.data(), watched.size(), 50);
            for (size_t i = 0; i < hostile.size(); ++i) {
                char byte;
                const bool closed = !hostile[i].socket.valid() ||
                                    (watched[i].revents != 0 && platform::receiveSome(hostile[i].socket, &byte, 1) <= 0);
                if (closed) {
                    hostile[i] = {open(), 1};
                    ++reconnects_;
                }
            }
            if (Clock::now() >= nextDrip) {
                for (Hostile& h : hostile) {
                    const char byte = h.sent < kDrip.size() ? kDrip[h.sent] : 'x';
                    platform::sendAll(h.socket, &byte, 1);
                    ++h.sent;
                }
                nextDrip += kDripInterval;
            }
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::atomic<int> reconnects_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const bench::Run run = bench::parseRun(argc, argv);
    const bool quick = run.quick;
    const int requests = quick ? 20 : kRequests;
    const int rounds = quick ? 1 : kRounds;
    test::TempDir data("quarn-attack-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    unsetenv("DISPLAY");  // the picture plays no part here
    bench::Goals goals(quick);
    std::printf("/status from 127.0.0.1 as %s, %d requests each way in %d rounds taking turns\n",
                bench::runnerText().c_str(), requests * rounds, rounds);
    for (const bool loaded : {false, true}) {
        if (loaded && quick) break;
        std::unique_ptr<bench::BusyCores> game;
        if (loaded) game = std::make_unique<bench::BusyCores>();
        std::string error;
        if (!host::start({}, error)) {
            std::fprintf(stderr, "could not host: %s\n", error.c_str());
            return 1;
        }
        measure(requests);  // warms up the host's connection threads
        // Rounds with and without the attack take turns, so a busy spell of the machine falls on both.
        Timings floor, attacked;
        int reconnects = 0;
        for (int round = 0; round < rounds; ++round) {
            floor.add(measure(requests));
            SlowAttacker attacker;
            if (!attacker.inPlace()) std::fprintf(stderr, "the attack did not get going\n");
            attacked.add(measure(requests));
            reconnects += attacker.reconnects();
        }
        host::stop();
        game.reset();

        const double floorP50 = percentile(floor.ms, 0.50), floorP95 = percentile(floor.ms, 0.95);
        const double p50 = percentile(attacked.ms, 0.50), p95 = percentile(attacked.ms, 0.95);
        std::printf("%s:\n", loaded ? "beside a busy thread per core" : "quiet");
        std::printf("  floor, no attack:                  p50 %.3f ms  p95 %.3f ms  answered %d\n", floorP50, floorP95,
                    floor.answered);
        std::printf("  64 slow connections from 127.0.0.2: p50 %.3f ms  p95 %.3f ms  answered %d  (%d of them "
                    "dropped and reopened)\n",
                    p50, p95, attacked.answered, reconnects);
        const double ratio = p95 / floorP95;
        const bool met = ratio <= 3.0 && attacked.answered == requests * rounds;
        std::printf("  p95 under attack / p95 without = %.2fx (goal <= 3x), %d of %d answered: %s\n", ratio,
                    attacked.answered, requests * rounds,
                    goals.check(met, loaded ? "status under attack (loaded)" : "status under attack"));
    }
    return bench::finishRun(run, goals);
}
