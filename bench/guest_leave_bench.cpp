// How soon leaving ends a guest's relay request that waits on a proxy which took the CONNECT and
// never answers: from the moment the leave flag turns true to the request's return, median of
// 20 runs. Beside it the floor of the same run: a thread waiting in a socket wait for the same
// kind of wake-up (another thread shutting the socket down). The goal is 100 ms, whatever the
// floor; the ratio says how much of it the transport's cancel poll takes. Quiet, and beside a busy
// thread per core (a player's PC may be busy too; the floor is measured beside it as well). Run as
// root, it also runs as an ordinary user and prints both (bench/run_as.h); --quick: one quiet run,
// no goal.
//
// Traffic goes only to 127.0.0.1 (the proxy runs in the bench); the relay's name never resolves.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "bench/timing.h"
#include "platform/sockets.h"
#include "streaming/guest/test_support/connect_proxy.h"
#include "streaming/guest/http_client.h"

namespace {

using qn::bench::median;
using qn::bench::millisecondsSince;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 20;
constexpr double kGoalMs = 100;

// The wake-up of a socket wait by another thread, as the floor.
double wakeFloorMs() {
    qn::platform::Socket listener = qn::platform::listenTcp("127.0.0.1", 0, 1);
    qn::platform::Socket client =
        qn::platform::connectTcp("127.0.0.1", qn::platform::localAddress(listener).port, 1000);
    qn::platform::Socket accepted = qn::platform::acceptTcp(listener);
    std::atomic<bool> waiting{false};
    Clock::time_point wokenAt;
    std::thread waiter([&] {
        waiting = true;
        qn::platform::waitReadable(client, 5000);
        wokenAt = Clock::now();
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it enter the wait
    const Clock::time_point shutAt = Clock::now();
    client.shutdown();
    waiter.join();
    return std::chrono::duration<double, std::milli>(wokenAt - shutAt).count();
}

// The median time from leave to the request's return, and the floor's, over `runs` runs.
std::pair<double, double> measureLeaving(qn::test::ConnectProxy& stalled, int runs) {
    std::vector<double> leaves, floors;
    for (int run = 0; run < runs; ++run) {
        floors.push_back(wakeFloorMs());
        std::atomic<bool> leave{false};
        const size_t before = stalled.requests().size();
        std::thread request([&] {
            qn::guest::httpRequest("relay.example", 443, true, "POST", "/v1/auth/register-device", "{}", "", 20000,
                                   &leave);
        });
        while (stalled.requests().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // well inside the stalled CONNECT
        const Clock::time_point leftAt = Clock::now();
        leave = true;
        request.join();
        leaves.push_back(millisecondsSince(leftAt));
    }
    return {median(leaves), median(floors)};
}

}  // namespace

int main(int argc, char** argv) {
    const qn::bench::Run run = qn::bench::parseRun(argc, argv);
    const int runs = run.quick ? 1 : kRuns;
    qn::test::ConnectProxy stalled(true);
    if (!stalled.valid()) {
        std::printf("guest_leave_bench: no loopback proxy could be started\n");
        return 1;
    }
    ::setenv("https_proxy", stalled.url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");

    qn::bench::Goals goals(run.quick);
    std::printf("Leaving during a stalled proxy CONNECT as %s, median of %d runs\n", qn::bench::runnerText().c_str(),
                runs);
    for (const bool loaded : {false, true}) {
        if (loaded && run.quick) break;
        std::unique_ptr<qn::bench::BusyCores> game;
        if (loaded) game = std::make_unique<qn::bench::BusyCores>();
        const auto [leaveMs, floor] = measureLeaving(stalled, runs);
        game.reset();
        std::printf("%s:\n", loaded ? "beside a busy thread per core" : "quiet");
        std::printf("  floor (a socket wait woken by a shutdown): %8.2f ms\n", floor);
        std::printf("  the relay request returns after leave:     %8.2f ms\n", leaveMs);
        std::printf("  %.2f of the %.0f ms goal: %s\n", leaveMs / kGoalMs, kGoalMs,
                    goals.check(leaveMs <= kGoalMs, std::string("leave during a stalled CONNECT") +
                                                        (loaded ? " (loaded)" : "")));
    }
    return qn::bench::finishRun(run, goals);
}
