// What the user hears of refused input, on a clock the test moves: a few addresses are named, a
// flood is counted, and the memory of who was named stays bounded.
#include "streaming/host/refusal_notices.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

std::string named(const char* input, const std::string& address) {
    return std::string("Blocked ") + input + " from " + address + ": not a paired device streaming on this network.";
}

TEST(RefusalNotices, AFewAreNamedAndAFloodIsCounted) {
    RefusalNotices notices;
    struct Step {
        const char* address;
        RefusedInput input;
        int64_t nowMs;
        std::vector<std::string> lines;
    };
    const Step steps[] = {
        {"10.77.0.2", RefusedInput::MouseKeyboard, 0, {named("mouse/keyboard input", "10.77.0.2")}},
        {"10.77.0.2", RefusedInput::MouseKeyboard, 10, {}},  // named once
        {"10.77.0.2", RefusedInput::Controller, 20, {named("controller input", "10.77.0.2")}},
        {"10.77.0.3", RefusedInput::Media, 30, {named("picture/sound requests", "10.77.0.3")}},
        // Three lines in 5 s: the rest are counted.
        {"10.77.0.4", RefusedInput::Controller, 40, {}},
        {"10.77.0.5", RefusedInput::Controller, 50, {}},
        {"10.77.0.6", RefusedInput::Media, 60, {}},
        {"10.77.0.5", RefusedInput::Controller, 4999, {}},
        // The next one after the window has the count first, and is then counted itself.
        {"10.77.0.7",
         RefusedInput::Controller,
         5000,
         {"Blocked controller input from 2 more addresses: not a paired device streaming on this network.",
          "Blocked picture/sound requests from 1 more address: not a paired device streaming on this network."}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(notices.refused(step.address, step.input, step.nowMs), step.lines) << step.address << " " << step.nowMs;
    }
    EXPECT_TRUE(notices.counting());
    EXPECT_TRUE(notices.due(9999).empty());
    EXPECT_EQ(notices.due(10000), (std::vector<std::string>{"Blocked controller input from 1 more address: not a "
                                                            "paired device streaming on this network."}));
    EXPECT_FALSE(notices.counting());
    EXPECT_TRUE(notices.due(20000).empty());
    // A quiet while later, an address is named again.
    EXPECT_EQ(notices.refused("10.77.0.8", RefusedInput::MouseKeyboard, 20000),
              (std::vector<std::string>{named("mouse/keyboard input", "10.77.0.8")}));
}

TEST(RefusalNotices, AFloodOfForgedSourcesKeepsFewLinesAndBoundedMemory) {
    RefusalNotices notices;
    size_t lines = 0;
    // 100,000 sources in 5 s, as forged datagrams come.
    for (uint32_t i = 0; i < 100000; ++i) {
        const std::string address = "10.77." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        lines += notices.refused(address, RefusedInput::MouseKeyboard, i / 20).size();
    }
    lines += notices.due(5000).size();
    EXPECT_EQ(lines, 4u);  // three named, one count
    EXPECT_EQ(notices.rememberedCount(), kRememberedRefusals);
}

}  // namespace
}  // namespace qn::host
