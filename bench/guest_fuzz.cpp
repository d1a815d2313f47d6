// The guest's readers of outside data (HTTP answers and chunks, WebSocket and relay frames, pad
// reports, JSON answers, the settings and id files) under a minute of random and mutated input
// with a fixed seed, then its readers of the host's media (QNVU fragment streams, QNA1 packets, the
// TCP picture and sound framings, H.264 access units) for another minute, then what a join by
// invite reads (invite lines, the relay's address list, the relay's messages through the session's
// handler) for a third. The figure is inputs per
// second through every reader; the floor is the rate at
// which the same inputs are only made, measured first in the same run. There is no time goal: the
// run passes when no reader crashed or left its limits. Seconds of each run as the first argument
// (default 60; a third of a second with --quick).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/goals.h"
#include "streaming/guest/test_support/join_fuzz.h"
#include "streaming/guest/test_support/media_fuzz.h"
#include "streaming/guest/test_support/reader_fuzz.h"

int main(int argc, char** argv) {
    using namespace std::chrono;
    const bool quick = qn::bench::quickRun(argc, argv);
    // Each of the three runs: a third of a second in the quick form.
    const milliseconds each = quick ? 333ms : seconds(argc > 1 ? std::atoi(argv[1]) : 60);

    // The floor of a driver: inputs only made, for a twentieth of the run.
    auto floorOf = [each](auto& maker, size_t& bytes) {
        uint64_t made = 0;
        const auto floorStart = steady_clock::now();
        while (steady_clock::now() - floorStart < each / 20) {
            for (int i = 0; i < 64; ++i, ++made) bytes += maker.nextInput().size();
        }
        return static_cast<double>(made) / duration<double>(steady_clock::now() - floorStart).count();
    };
    qn::guest::ReaderFuzz maker(7);
    size_t bytes = 0;
    const double floorRate = floorOf(maker, bytes);

    qn::guest::ReaderFuzz fuzz(7);
    const auto start = steady_clock::now();
    const qn::guest::FuzzResult result = fuzz.run(each);
    const double rate = static_cast<double>(result.inputs) / duration<double>(steady_clock::now() - start).count();

    std::printf("floor, inputs made only:        %10.0f inputs/s (%zu bytes made)\n", floorRate, bytes);
    std::printf("inputs through every reader:    %10.0f inputs/s (%llu inputs, %.2fx the floor's time per input)\n",
                rate, static_cast<unsigned long long>(result.inputs), floorRate / rate);
    qn::guest::MediaFuzz media(7);
    const auto mediaStart = steady_clock::now();
    const qn::guest::FuzzResult mediaResult = media.run(each);
    const double mediaRate =
        static_cast<double>(mediaResult.inputs) / duration<double>(steady_clock::now() - mediaStart).count();
    std::printf("media inputs through a reader:  %10.0f inputs/s (%llu inputs)\n", mediaRate,
                static_cast<unsigned long long>(mediaResult.inputs));

    qn::guest::JoinFuzz joinMaker(7);
    size_t joinBytes = 0;
    const double joinFloor = floorOf(joinMaker, joinBytes);
    qn::guest::JoinFuzz join(7);
    const auto joinStart = steady_clock::now();
    const qn::guest::FuzzResult joinResult = join.run(each);
    const double joinRate =
        static_cast<double>(joinResult.inputs) / duration<double>(steady_clock::now() - joinStart).count();
    std::printf("floor, join inputs made only:   %10.0f inputs/s (%zu bytes made)\n", joinFloor, joinBytes);
    std::printf("join inputs through every reader: %8.0f inputs/s (%llu inputs, %.2fx the floor's time per input)\n",
                joinRate, static_cast<unsigned long long>(joinResult.inputs), joinFloor / joinRate);

    const std::string broken = !result.broken.empty()        ? result.broken
                               : !mediaResult.broken.empty() ? mediaResult.broken
                                                             : joinResult.broken;
    qn::bench::Goals goals(quick);
    std::printf("goal: no reader crashes or leaves its limits: %s%s\n", goals.check(broken.empty(), "no reader broke"),
                broken.empty() ? "" : (" (" + broken + ")").c_str());
    const int verdict = goals.finish();
    return broken.empty() ? verdict : 1;
}
