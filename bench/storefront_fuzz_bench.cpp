// The long fuzz run of the storefront file readers (KeyValues, Wine registry, store manifests):
// mutated copies of real-looking files and random bytes for 10 seconds, or a second with --quick.
// The seed is the argument after those. A short run is a test.
#include <cstdio>
#include <cstdlib>

#include "bench/goals.h"
#include "storefronts/test_support/store_fuzz.h"

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int seedArgument = quick ? 2 : 1;
    const uint32_t seed =
        argc > seedArgument ? static_cast<uint32_t>(std::strtoul(argv[seedArgument], nullptr, 10)) : 1;
    const int seconds = quick ? 1 : 10;
    const qn::test::FuzzRun run = qn::test::fuzzStoreReaders(std::chrono::seconds(seconds), seed);
    std::printf("storefront readers fuzz, seed %u: %llu inputs, %.1f MB in %d s\n", seed,
                static_cast<unsigned long long>(run.inputs), static_cast<double>(run.bytes) / 1e6, seconds);
    if (!run.failingReader.empty()) {
        std::printf("FAILED: %s threw on an input of %zu bytes\n", run.failingReader.c_str(), run.failingInput.size());
        return 1;
    }
    std::printf("no reader threw or crashed\n");
    return 0;
}
