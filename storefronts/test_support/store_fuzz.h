#pragma once
// Test support: feeds the storefront readers (the KeyValues parser, the Wine registry reader, the
// manifest readers, the readers of store answers, tokens and pasted sign-in codes) mutated copies
// of real-looking files and answers, JSON with members of unexpected types, and random bytes,
// checking that every input gives a result, or for a store answer a StoreError, and no other
// exception. Deterministic for a seed.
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

// Runs for `budget` and no fewer than `leastInputs` inputs (a busy machine takes longer, not
// fewer), or until a reader throws.
FuzzRun fuzzStoreReaders(std::chrono::milliseconds budget, uint32_t seed, uint64_t leastInputs = 0);

}  // namespace qn::test
