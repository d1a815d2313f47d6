#pragma once
// Test support: feeds the storefront file readers (the KeyValues parser, the Wine registry reader
// and the manifest readers) mutated copies of real-looking files and random bytes, checking that
// every input gives a result without an exception. Deterministic for a seed.
#include <chrono>
#include <cstdint>
#include <string>

namespace qn::test {

struct FuzzRun {
    uint64_t inputs = 0;
    uint64_t bytes = 0;
    // The first input that made a reader throw, with the reader's name; empty when none did.
    std::string failingReader;
    std::string failingInput;
};

FuzzRun fuzzStoreReaders(std::chrono::milliseconds budget, uint32_t seed);

}  // namespace qn::test
