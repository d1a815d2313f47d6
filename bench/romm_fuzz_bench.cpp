// The longer random-input run over the RomM readers and matcher (the test run does two seconds):
// 10 seconds by default, or the seconds and the seed given as arguments; --quick runs one second
// with the seed after it. No timing goal; it prints how much input it checked and every broken
// property, and exits 1 when one broke.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/goals.h"
#include "romm/test_support/romm_fuzz.h"

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const long seconds = quick ? 1 : argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    const uint32_t seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
    qn::test::romm_fuzz::Fuzzer fuzzer(seed);
    const qn::test::romm_fuzz::Report report = fuzzer.runFor(std::chrono::seconds(seconds));
    std::printf("seed %u, %ld s: %ld JSON answers read, %ld match queries checked against the walking rule\n", seed,
                seconds, report.jsonInputs, report.matchQueries);
    for (const std::string& failure : report.failures) std::printf("FAILED: %s\n", failure.c_str());
    return report.failures.empty() ? 0 : 1;
}
