// The extras' fuzz loop for a minute (or the seconds given as the first argument; a second with
// --quick) with the fixed seed of the tests. Besides "no failure", it prints for each target its
// time per input beside a floor measured on the same inputs in the same run, and the goal as a
// ratio to that floor:
// - the JSON parsers against the plain JSON parse of the input: at most 2x (one parse and a walk
//   over the top levels);
// - the title key against lower-casing the input: at most 10x (lower-casing, three pattern passes,
//   four replacements and the final filter each make one pass over the text).
// - the maker's pages against one pattern pass over the input (removing every tag, as htmlToText
//   does once): htmlToText at most 5x (three pattern passes, the references and the trim); the card
//   reader at most 10x (the comments, the card pattern, then three captures and two texts per card,
//   each within its card); the listing reader at most 12x (three meta tags, the description, the
//   screenshot tags, the rating and the developer: each a pass at most);
// - decodeEntities against copying the input byte by byte: at most 3x;
// - the cache reader against writing the file and the plain JSON parse: at most 2x.
// The goals say that the parsers stay linear in their input, whatever its shape.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "bench/goals.h"
#include "bench/timing.h"
#include "extras/test_support/fuzz_loop.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "testing/temp_dir.h"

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

void tagPass(const std::string& input) {
    static const RE2 tag("<[^>]+>", RE2::Latin1);
    std::string text = input;
    volatile int removed = RE2::GlobalReplace(&text, tag, "");
    (void)removed;
}

void byteCopy(const std::string& input) {
    std::string copy;
    copy.reserve(input.size());
    for (const char c : input) copy += c;
    volatile size_t size = copy.size();
    (void)size;
}

void writeAndParse(const std::string& input) {
    qn::writeFileAtomic(qn::joinPath(qn::dataFolder(), "support_apps.floor.json"), input);
    jsonParse(input);
}

const std::map<std::string, Floor> kFloors = {
    {"parseUserSummary", {jsonParse, 2.0}},
    {"parseFile", {jsonParse, 2.0}},
    {"normalizeTitle", {lowerCase, 10.0}},
    {"parseAppCards", {tagPass, 10.0}},
    {"parsePlayListing", {tagPass, 12.0}},
    {"htmlToText", {tagPass, 5.0}},
    {"decodeEntities", {byteCopy, 3.0}},
    {"loadCache", {writeAndParse, 2.0}},
};

}  // namespace

int main(int argc, char** argv) {
    // The cache reader works on the data folder's file: a folder of the run's own, never the user's.
    const qn::test::TempDir data("quarn-bench-data");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    const bool quick = qn::bench::quickRun(argc, argv);
    const double seconds = quick ? 1.0 : argc > 1 ? std::atof(argv[1]) : 60.0;
    constexpr uint64_t kSeed = 20240601;
    const std::vector<qn::test::FuzzTarget> targets = qn::test::extrasFuzzTargets();
    const qn::test::FuzzReport report = qn::test::runFuzzLoopFor(targets, seconds, kSeed);
    std::printf("extras fuzz: %llu inputs in %.0f s, %s\n", static_cast<unsigned long long>(report.inputs), seconds,
                report.failure.empty() ? "no failure" : report.failure.c_str());

    // The same inputs again (same seed), each timed with its floor and its target.
    qn::test::FuzzInputs inputs(kSeed);
    std::vector<double> targetMs(targets.size(), 0.0), floorMs(targets.size(), 0.0);
    const uint64_t rounds = std::min<uint64_t>(report.perTarget.empty() ? 0 : report.perTarget[0], quick ? 50 : 3000);
    for (uint64_t round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < targets.size(); ++i) {
            const std::string input = inputs.next(targets[i].samples);
            const auto floor = kFloors.find(targets[i].name);
            if (floor != kFloors.end()) floorMs[i] += qn::bench::millisecondsOf([&] { floor->second.work(input); });
            targetMs[i] += qn::bench::millisecondsOf([&] { targets[i].run(input); });
        }
    }
    qn::bench::Goals goals(quick);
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
                    floor->second.goal, goals.check(ratio <= floor->second.goal, targets[i].name));
    }
    const int verdict = goals.finish();
    return report.failure.empty() ? verdict : 1;
}
