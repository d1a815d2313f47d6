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

// The HEVC encoder that makes the HEIC sample keeps a block for the life of the process; that is
// the encoder's, not the decoder's under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using Random = std::mt19937_64;
using qn::images::DecodedImage;

size_t below(Random& random, size_t count) { return count == 0 ? 0 : random() % count; }

[[noreturn]] void fail(const char* what, const std::string& input) {
    std::fprintf(stderr, "image_fuzz: %s\ninput (%zu bytes): ", what, input.size());
    for (size_t i = 0; i < input.size() && i < 4096; ++i) std::fprintf(stderr, "%02X", static_cast<unsigned char>(input[i]));
    std::fputc('\n', stderr);
    std::abort();
}

std::string damage(Random& random, std::string bytes) {
    const int steps = 1 + static_cast<int>(below(random, 6));
    for (int i = 0; i < steps; ++i) {
        switch (below(random, 7)) {
        case 0:
            bytes.resize(below(random, bytes.size() + 1));
            break;
        case 1:
        case 2:
            if (!bytes.empty()) bytes[below(random, bytes.size())] ^= static_cast<char>(1 << below(random, 8));
            break;
        case 3:
            bytes.insert(below(random, bytes.size() + 1), 1, static_cast<char>(below(random, 256)));
            break;
        case 4: {
            const size_t at = below(random, bytes.size() + 1);
            bytes.insert(at, bytes.substr(at, below(random, 64)));
            break;
        }
        case 5:
            if (!bytes.empty()) bytes.erase(below(random, bytes.size()), 1 + below(random, 16));
            break;
        default:
            // A header field set to an extreme: 0, all ones, or just past a limit.
            if (bytes.size() > 4) {
                static const unsigned char values[] = {0x00, 0xFF, 0x40, 0x3F, 0x7F, 0x80, 0x01};
                const size_t at = below(random, std::min<size_t>(bytes.size(), 64));
                bytes[at] = static_cast<char>(values[below(random, sizeof values)]);
            }
            break;
        }
    }
    return bytes;
}

struct Tally {
    uint64_t decoded = 0;
    uint64_t refused = 0;
};

void check(const std::string& input, int maxSide, std::map<std::string, Tally>& tallies) {
    const std::optional<DecodedImage> image = qn::images::decodeImage(input, maxSide);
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
    double seconds = 60.0;
    uint64_t seed = std::random_device()();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::vector<qn::test::NamedSample> seeds = qn::test::goodImageSamples();
    for (const qn::test::NamedSample& sample : seeds) {
        const std::optional<DecodedImage> image = qn::images::decodeImage(sample.bytes, 720);
        if (!image || image->width != 40 || image->height != 30) fail(("a good sample failed: " + sample.name).c_str(), sample.bytes);
    }
    for (qn::test::NamedSample& crafted : qn::test::craftedImages()) {
        if (qn::images::decodeImage(crafted.bytes, 720)) fail(("a crafted file decoded: " + crafted.name).c_str(), crafted.bytes);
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
