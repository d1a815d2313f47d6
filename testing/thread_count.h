#pragma once
// For tests that check that work leaves no thread behind: the threads of this process now.
#include <cstddef>
#include <filesystem>

namespace qn::test {

inline size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace qn::test
