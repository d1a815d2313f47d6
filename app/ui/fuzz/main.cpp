// Random-input run of the cover decoder: the good sample of every format and the crafted files,
// cut short, with bytes flipped, inserted, repeated and removed, and with the sizes in their
// headers rewritten. Built with the address and undefined-behaviour sanitizers, which stop the run
// on the first fault; the checks below stop it on a result outside the decoder's promises, or on
// a good sample that no longer decodes. Usage: image_fuzz [--seconds S] [--seed N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/ui/fuzz/image_samples.h"
#include "app/ui/image_decode.h"
#include "testing/fuzz_input.h"

// The HEVC encoder that makes the HEIC sample keeps a block for the life of the process; that is
// the encoder's, not the decoder's under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using qn::images::DecodedImage;
using qn::test::below;
using Random = qn::test::FuzzRandom;

[[noreturn]] void fail(const std::string& what, const std::string& input) {
    qn::test::fuzzFailure("image_fuzz", what, input);
}

// Byte damage, or a header byte near the front set to an extreme (0, all ones, just past a limit).
std::string damage(Random& random, std::string bytes) {
    if (below(random, 4) != 0 || bytes.size() <= 4) return qn::test::damageBytes(random, std::move(bytes));
    static const unsigned char values[] = {0x00, 0xFF, 0x40, 0x3F, 0x7F, 0x80, 0x01};
    bytes[below(random, std::min<size_t>(bytes.size(), 64))] = static_cast<char>(values[below(random, sizeof values)]);
    return qn::test::damageBytes(random, std::move(bytes));
}

struct Tally {
    uint64_t decoded = 0;
    uint64_t refused = 0;
};

void check(const std::string& input, int maxSide, std::map<std::string, Tally>& tallies) {
    std::string why;  // the tally counts refusals whatever their reason
    const std::optional<DecodedImage> image = qn::images::decodeImage(input, maxSide, why);
    Tally& tally = tallies[std::string(qn::images::imageFormat(input))];
    ++(image ? tally.decoded : tally.refused);
    if (!image) return;
    if (image->width < 1 || image->height < 1 || image->width > maxSide || image->height > maxSide)
        fail("a decoded size outside 1..maxSide", input);
    if (image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
        fail("a pixel buffer of the wrong length", input);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    uint64_t seed = 0;
    qn::test::readFuzzArguments(argc, argv, seconds, seed);
    std::vector<qn::test::NamedSample> seeds = qn::test::goodImageSamples();
    for (const qn::test::NamedSample& sample : seeds) {
        std::string why;
        const std::optional<DecodedImage> image = qn::images::decodeImage(sample.bytes, 720, why);
        if (!image || image->width != 40 || image->height != 30) fail("a good sample failed: " + sample.name, sample.bytes);
    }
    for (qn::test::NamedSample& crafted : qn::test::craftedImages()) {
        std::string why;
        if (qn::images::decodeImage(crafted.bytes, 720, why)) {
            fail("a crafted file decoded: " + crafted.name, crafted.bytes);
        }
        seeds.push_back(std::move(crafted));
    }

    std::printf("image_fuzz: seed %llu, %.1f s\n", static_cast<unsigned long long>(seed), seconds);
    Random random(seed);
    static const int sides[] = {1, 7, 32, 720, 4096};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    std::map<std::string, Tally> tallies;
    while (std::chrono::steady_clock::now() < end) {
        const std::string& base = seeds[below(random, seeds.size())].bytes;
        check(damage(random, base), sides[below(random, std::size(sides))], tallies);
        ++runs;
    }
    std::printf("image_fuzz: %llu inputs, no fault\n", static_cast<unsigned long long>(runs));
    for (const auto& [format, tally] : tallies) {
        std::printf("  %-8s decoded %llu, refused %llu\n", format.empty() ? "(none)" : format.c_str(),
                    static_cast<unsigned long long>(tally.decoded), static_cast<unsigned long long>(tally.refused));
    }
    return 0;
}
