#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace qn::platform {
namespace {

// A process given one processor of the computer's (taskset) counts that one, not all of them.
TEST(Machine, UsableProcessorsAreThoseItMayRunOn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usableProcessors(), CPU_COUNT(&allowed));
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    int counted = 0;
    // On a thread of its own, so the test's own affinity stays as it was.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) counted = usableProcessors();
    }).join();
    EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace qn::platform
