#pragma once
// What the random-input runs share: picking at random, damaging bytes the way bad disks and bad
// writers do (cut short, bits flipped, bytes inserted, slices repeated or removed), and stopping
// with the input that broke a promise, in hex, so it can be turned into a test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace qn::test {

using FuzzRandom = std::mt19937_64;

inline size_t below(FuzzRandom& random, size_t count) { return count == 0 ? 0 : random() % count; }

// One to four byte-level changes.
inline std::string damageBytes(FuzzRandom& random, std::string bytes) {
    const int steps = 1 + static_cast<int>(below(random, 4));
    for (int i = 0; i < steps; ++i) {
        switch (below(random, 5)) {
        case 0:
            bytes.resize(below(random, bytes.size() + 1));
            break;
        case 1:
            if (!bytes.empty()) bytes[below(random, bytes.size())] ^= static_cast<char>(1 << below(random, 8));
            break;
        case 2:
            bytes.insert(below(random, bytes.size() + 1), 1, static_cast<char>(below(random, 256)));
            break;
        case 3: {
            const size_t at = below(random, bytes.size() + 1);
            bytes.insert(at, bytes.substr(at, below(random, 64)));
            break;
        }
        default:
            if (!bytes.empty()) bytes.erase(below(random, bytes.size()), 1 + below(random, 16));
            break;
        }
    }
    return bytes;
}

[[noreturn]] inline void fuzzFailure(const char* program, const std::string& what, const std::string& input) {
    std::fprintf(stderr, "%s: %s\ninput (%zu bytes, hex): ", program, what.c_str(), input.size());
    for (size_t i = 0; i < input.size() && i < 4096; ++i) std::fprintf(stderr, "%02X", static_cast<unsigned char>(input[i]));
    std::fputc('\n', stderr);
    std::abort();
}

// The run's length and seed from "--seconds S" and "--seed N"; 60 seconds and a fresh seed unless given.
inline void readFuzzArguments(int argc, char** argv, double& seconds, uint64_t& seed) {
    seconds = 60.0;
    seed = std::random_device()();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
        if (std::string(argv[i]) == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
}

}  // namespace qn::test
