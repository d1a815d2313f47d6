// How the streaming host answers devices while strangers on its network crowd its JSON interface:
// the lock-out was found with four addresses that each asked to pair once, polled their request's
// status every 5 s and held 8 connections sending a byte a second. Figures: of paired devices'
// stream starts and of new devices' first requests to pair, each from an address of the network
// (network namespaces of the bench's own), how many were answered and the p50 and p95 time to the
// answer, beside a crowd that asked to pair (4 addresses, and 250: a whole network) and beside the
// same crowd that never asked (the floor, in the same run; rounds of the two take turns). Goal:
// every request answered, and the p95 beside the crowd that asked at most 1.5x the floor's (a floor
// under 10 ms counted as 10: a guest gives a request seconds), quiet and beside a busy thread per
// core.
// --quick: 4 addresses, 5 requests of each kind, quiet, no goal.
//
// Needs root (network namespaces) and uses the host's fixed ports: run it where no host or test
// holds them, such as
//   unshare -n sh -c 'ip link set lo up && build/bench/pairing_crowd_bench'
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/timing.h"
#include "streaming/host/host.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/running_host.h"
#include "streaming/host/test_support/lan_crowd.h"
#include "testing/lan_machine.h"
#include "testing/temp_dir.h"

namespace {

using namespace qn;
using test::LanMachine;

struct Answers {
    std::vector<double> ms;
    int answered = 0;
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// One round on a host of its own: the crowd in place, then `count` stream starts of paired devices
// (each new, from 10.77.0.2, which then leaves) and `count` first requests to pair (each a new device
// from 10.77.0.3).
std::pair<Answers, Answers> round(const LanMachine& lan, host::live::LanCrowd::Plan plan, int count) {
    std::string error;
    if (!host::start({}, error)) {
        std::fprintf(stderr, "could not host: %s\n", error.c_str());
        std::exit(1);
    }
    std::shared_ptr<host::Host> running;
    {
        MutexLock lock(host::runningHost().lock);
        running = host::runningHost().host;
    }
    Answers starts, pairings;
    {
        host::live::LanCrowd crowd(lan, plan);
        if (!crowd.inPlace()) std::fprintf(stderr, "the crowd did not get in place: %zu opened\n", crowd.opened());
        for (int i = 0; i < count; ++i) {
            const std::string id = "tv-" + std::to_string(i);
            {
                MutexLock lock(running->stateMutex);
                running->paired[id] = "TV";
            }
            const std::string body = R"({"deviceId":")" + id + R"("})";
            const auto began = std::chrono::steady_clock::now();
            const std::string answer = lan.post(LanMachine::kAddress, host::kHttpPort, "/quarn/v1/stream/start", body);
            starts.ms.push_back(bench::millisecondsSince(began));
            starts.answered += startsWith(answer, "HTTP/1.1 200") ? 1 : 0;
            lan.post(LanMachine::kAddress, host::kHttpPort, "/quarn/v1/session/leave", body);
        }
        for (int i = 0; i < count; ++i) {
            const std::string body = R"({"deviceId":"new-)" + std::to_string(i) + R"(","deviceName":"New"})";
            const auto began = std::chrono::steady_clock::now();
            const std::string answer =
                lan.post(LanMachine::kSecondAddress, host::kHttpPort, "/quarn/v1/pair/request", body);
            pairings.ms.push_back(bench::millisecondsSince(began));
            pairings.answered += startsWith(answer, "HTTP/1.1 200") && answer.find("\"pending\"") != std::string::npos;
        }
    }
    host::stop();
    return {starts, pairings};
}

void add(Answers& starts, Answers& pairings, const std::pair<Answers, Answers>& more) {
    for (auto [to, from] : {std::make_pair(&starts, &more.first), std::make_pair(&pairings, &more.second)}) {
        to->ms.insert(to->ms.end(), from->ms.begin(), from->ms.end());
        to->answered += from->answered;
    }
}

constexpr double kFloorMs = 10.0;

void print(const char* what, const Answers& answers, int count) {
    std::printf("    %-34s answered %d of %d  p50 %7.2f ms  p95 %7.2f ms\n", what, answers.answered, count,
                percentile(answers.ms, 0.50), percentile(answers.ms, 0.95));
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = bench::quickRun(argc, argv);
    test::TempDir data("quarn-crowd-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    unsetenv("DISPLAY");  // the picture plays no part here
    bench::Goals goals(quick);
    // A crowd of 250 addresses holds 2,000 connections in this process, besides the host's.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    LanMachine lan;
    if (!lan.ready() || !lan.addAddresses(4, 250)) {
        std::printf("no network of the bench's own: %s\n", lan.failure().c_str());
        return 1;
    }
    const int count = quick ? 5 : 50;
    const int rounds = quick ? 1 : 3;
    std::printf("Devices' requests beside strangers holding 8 slow connections each: %d of each kind in %d rounds, "
                "the crowd that never asked and the one that asked taking turns\n",
                count * rounds, rounds);
    for (const bool loaded : {false, true}) {
        if (loaded && quick) break;
        std::unique_ptr<bench::BusyCores> game;
        if (loaded) game = std::make_unique<bench::BusyCores>();
        std::printf("%s:\n", loaded ? "beside a busy thread per core" : "quiet");
        for (const int addresses : {4, 250}) {
            if (quick && addresses > 4) break;
            Answers floorStarts, floorPairings, starts, pairings;
            for (int r = 0; r < rounds; ++r) {
                add(floorStarts, floorPairings, round(lan, {4, addresses, 8, false}, count));
                add(starts, pairings, round(lan, {4, addresses, 8, true}, count));
            }
            const int all = count * rounds;
            std::printf("  %d addresses\n", addresses);
            print("stream starts, crowd never asked:", floorStarts, all);
            print("stream starts, crowd asked to pair:", starts, all);
            print("first pairings, crowd never asked:", floorPairings, all);
            print("first pairings, crowd asked to pair:", pairings, all);
            for (const auto& [kind, figure, floor] :
                 {std::make_tuple("stream starts", starts, floorStarts),
                  std::make_tuple("first pairings", pairings, floorPairings)}) {
                // A guest gives a request seconds: differences of a few milliseconds are the
                // machine's, so the floor counts as at least kFloorMs.
                const double ratio = percentile(figure.ms, 0.95) / std::max(percentile(floor.ms, 0.95), kFloorMs);
                const bool met = figure.answered == all && floor.answered == all && ratio <= 1.5;
                const std::string name = std::string(kind) + ", " + std::to_string(addresses) + " addresses" +
                                         (loaded ? " (loaded)" : "");
                std::printf("    %s: p95 beside the crowd that asked / the floor's (at least %.0f ms) = %.2fx (goal "
                            "<= 1.5x), all answered: %s\n",
                            kind, kFloorMs, ratio, goals.check(met, name));
            }
        }
    }
    return goals.finish();
}
