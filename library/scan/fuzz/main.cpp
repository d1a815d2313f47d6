// Random-input run of the PARAM.SFO reader: well-formed files and the crafted runaway-key megabyte,
// cut short, with bytes flipped, inserted, repeated and removed, and with header and entry fields
// (offsets, lengths, counts) set to extremes. Built with the address and undefined-behaviour
// sanitizers, which stop the run on the first fault; the checks below stop it on a value the
// reader promises never to give. Usage: param_sfo_fuzz [--seconds S] [--seed N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "library/scan/fuzz/sfo_samples.h"
#include "library/scan/param_sfo.h"
#include "testing/fuzz_input.h"

namespace {

using qn::test::below;
using Random = qn::test::FuzzRandom;

[[noreturn]] void fail(const char* what, const std::string& input) { qn::test::fuzzFailure("param_sfo_fuzz", what, input); }

// Byte damage, or a header field (key table, data table, count) or an entry field set to an
// extreme.
std::string damage(Random& random, std::string bytes) {
    static const uint32_t values[] = {0, 1, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0, 4096, 4097};
    const size_t fields = bytes.size() >= 20 ? 3 + (bytes.size() - 20) / 4 : 0;
    if (below(random, 3) == 0 && fields > 0) {
        const size_t field = below(random, std::min<size_t>(fields, 3 + 4 * 64));
        const size_t at = field < 3 ? 8 + 4 * field : 20 + 4 * (field - 3);
        if (at + 4 <= bytes.size()) qn::test::putSfoU32(bytes, at, values[below(random, std::size(values))]);
    }
    return below(random, 2) == 0 ? bytes : qn::test::damageBytes(random, std::move(bytes));
}

void check(const std::string& input) {
    const std::optional<qn::scanner::ParamSfo> values = qn::scanner::parseParamSfo(input);
    if (!values) return;
    if (values->title.empty() && values->titleId.empty() && values->category.empty())
        fail("a value with nothing in it", input);
    for (const std::string* field : {&values->title, &values->titleId, &values->category}) {
        if (field->size() > qn::scanner::kLongestParamSfoValue) fail("a value over the length limit", input);
        if (*field != qn::trim(*field)) fail("an untrimmed value", input);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    uint64_t seed = 0;
    qn::test::readFuzzArguments(argc, argv, seconds, seed);
    using qn::test::makeSfo;
    const std::vector<std::string> seeds = {
        makeSfo({{"TITLE", std::string("Demon's Souls\0\0\0", 16)}, {"TITLE_ID", "BLUS30443"}, {"CATEGORY", "DG"}}),
        makeSfo({{"CATEGORY", "HG"}, {"TITLE", "  Game  "}, {"VERSION", "01.00"}, {"CATEGORY", "GD"}}),
        makeSfo({{"APP_VER", "01.00"}, {"ATTRIBUTE", std::string(4, '\0')}, {"TITLE_ID", "NPUB00001"}}),
        qn::test::sfoWithRunawayKeys(),
    };
    if (!qn::scanner::parseParamSfo(seeds[0]) || qn::scanner::parseParamSfo(seeds[3]))
        fail("the samples no longer read as they should", seeds[0]);

    std::printf("param_sfo_fuzz: seed %llu, %.1f s\n", static_cast<unsigned long long>(seed), seconds);
    Random random(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0, read = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The megabyte costs a hundred times the others to copy: it gets one turn in twenty.
        const size_t pick = below(random, 20) == 0 ? seeds.size() - 1 : below(random, seeds.size() - 1);
        const std::string input = damage(random, seeds[pick]);
        check(input);
        read += qn::scanner::parseParamSfo(input).has_value();
        ++runs;
    }
    std::printf("param_sfo_fuzz: %llu inputs (%llu with values), no fault\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(read));
    return 0;
}
