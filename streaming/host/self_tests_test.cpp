#include <gtest/gtest.h>

#include "streaming/host/host.h"

namespace qn::host {
namespace {

TEST(HostSelfTests, TenChecksAllPass) {
    std::vector<std::string> failures = {"earlier"};
    EXPECT_EQ(runSelfTests(failures), 10);
    EXPECT_EQ(failures, std::vector<std::string>{"earlier"});  // appended to, nothing added
}

}  // namespace
}  // namespace qn::host
