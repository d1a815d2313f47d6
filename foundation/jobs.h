#pragma once
#include <functional>

namespace qn {

// Runs the job on a new detached thread and returns at once. Exceptions never leave the thread.
void runAsync(std::function<void()> job);

}  // namespace qn
