// The extras' fuzz loop for a minute (or the seconds given as the first argument) with the fixed
// seed of the tests. Besides "no failure", it prints for each target its time per input beside a
// floor measured on the same inputs in the same run, and the goal as a ratio to that floor:
// - the JSON parsers against the plain JSON parse of the input: at most 2x (one parse and a walk
//   over the top levels);
// - the title key against lower-casing the input: at most 10x (lower-casing, three pattern passes,
//   four replacements and the final filter each make one pass over the text).
// The goals say that the parsers stay linear in their input, whatever its shape.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/timing.h"
#include "extras/fuzz_loop.h"
#include "foundation/text.h"

namespace {

struct Floor {
    std::function<void(const std::string&)> work;
    double goal;
};

void jsonParse(const std::string& input) {
    try {
        volatile bool object = nlohmann::json::parse(input).is_object();
        (void)object;
    } catch (const std::exception&) {
    }
}

void lowerCase(const std::string& input) {
    volatile size_t size = qn::toLower(input).size();
    (void)size;
}

const std::map<std::string, Floor> kFloors = {
    {"parseUserSummary", {jsonParse, 2.0}},
    {"parseFile", {jsonParse, 2.0}},
    {"normalizeTitle", {lowerCase, 10.0}},
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    constexpr uint64_t kSeed = 20240601;
    const std::vector<qn::test::FuzzTarget> targets = qn::test::extrasFuzzTargets();
    const qn::test::FuzzReport report = qn::test::runFuzzLoop(targets, seconds, kSeed);
    std::printf("extras fuzz: %llu inputs in %.0f s, %s\n", static_cast<unsigned long long>(report.inputs), seconds,
                report.failure.empty() ? "no failure" : report.failure.c_str());

    // The same inputs again (same seed), each timed with its floor and its target.
    qn::test::FuzzInputs inputs(kSeed);
    std::vector<double> targetMs(targets.size(), 0.0), floorMs(targets.size(), 0.0);
    const uint64_t rounds = std::min<uint64_t>(report.perTarget.empty() ? 0 : report.perTarget[0], 3000);
    for (uint64_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < targets.size(); ++i) {
            const std::string input = inputs.next(targets[i].samples);
            const auto floor = kFloors.find(targets[i].name);
            if (floor != kFloors.end()) floorMs[i] += qn::bench::millisecondsOf([&] { floor->second.work(input); });
            targetMs[i] += qn::bench::millisecondsOf([&] { targets[i].run(input); });
        }
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        const auto floor = kFloors.find(targets[i].name);
        const double perInput = rounds ? targetMs[i] / rounds : 0.0;
        std::printf("  %-16s %8llu inputs  %8.3f ms/input", targets[i].name.c_str(),
                    static_cast<unsigned long long>(report.perTarget[i]), perInput);
        if (floor == kFloors.end() || floorMs[i] <= 0) {
            std::printf("  (no floor)\n");
            continue;
        }
        const double ratio = targetMs[i] / floorMs[i];
        std::printf("  floor %8.3f ms/input  ratio %.2f (goal <= %.0f) %s\n", floorMs[i] / rounds, ratio,
                    floor->second.goal, ratio <= floor->second.goal ? "met" : "MISSED");
    }
    return report.failure.empty() ? 0 : 1;
}
