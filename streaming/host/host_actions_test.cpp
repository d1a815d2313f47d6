// The worker of the players' sleep and brightness keys: one step of each kind at a time, the keys
// that come meanwhile added up.
#include "streaming/host/host_actions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "streaming/host/test_support/recorded_actions.h"
#include "testing/gate.h"

namespace qn::host {
namespace {

TEST(PcActionWorker, AFloodOfKeysIsOneStepOfTheirSumAndOneSleep) {
    test::RecordedActions recorded;
    qn::test::Gate slowMonitor;  // the first step hangs until the test lets it go
    bool first = true;
    PcActionWorker worker;
    worker.use({[&] { recorded.add("sleep"); },
                [&](int steps) {
                    if (std::exchange(first, false)) slowMonitor.wait();
                    recorded.add("brightness " + std::to_string(steps));
                }});
    worker.stepBrightness(1);
    ASSERT_TRUE(slowMonitor.waitArrival());
    for (int i = 0; i < 2000; ++i) worker.stepBrightness(1);
    for (int i = 0; i < 500; ++i) worker.stepBrightness(-1);
    for (int i = 0; i < 100; ++i) worker.suspend();
    slowMonitor.open();
    EXPECT_EQ(recorded.after(3), (std::vector<std::string>{"brightness 1", "brightness 1500", "sleep"}));
    worker.stop();
    worker.stepBrightness(1);  // after stop: nothing
    EXPECT_EQ(recorded.after(3).size(), 3u);
}

}  // namespace
}  // namespace qn::host
