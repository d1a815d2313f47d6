// The streaming window is started as this program's guest mode with an argument list: a target
// with spaces or quotes stays one argument.
#include "streaming/host/tab/streaming_window.h"

#include <gtest/gtest.h>

#include "app/ui/messages.h"
#include "testing/argv_record.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

TEST(StreamingWindow, TheStartedProgramGetsTheTargetAsOneArgument) {
    const std::string program = test::argvRecorderPath();
    ASSERT_FALSE(program.empty()) << "the argument recorder was not built";
    struct Case {
        std::string target;
        int seat;
        std::vector<std::string> arguments;  // after the program
    };
    const Case cases[] = {
        {"  192.168.1.20 \t", 3, {"--guest", "--join", "192.168.1.20", "--seat", "3"}},
        {"QUARN1 https://calm-river.trycloudflare.com K7M2QX", 0,
         {"--guest", "--join", "QUARN1 https://calm-river.trycloudflare.com K7M2QX"}},
        // Once pasted into a command line, the quotes would have ended the value and added options.
        {"10.0.0.5\" --selftest \"x", 0, {"--guest", "--join", "10.0.0.5\" --selftest \"x"}},
        {"   ", 8, {"--guest", "--seat", "8"}},
        {"", 0, {"--guest"}},
    };
    test::TempDir dir("quarn-window");
    for (const Case& c : cases) {
        const std::string record = test::expectRecordAt(dir.file("record"));
        openStreamingWindow(c.target, c.seat, program);
        const auto recorded = test::waitForRecord(record);
        ASSERT_TRUE(recorded.has_value()) << c.target;
        std::vector<std::string> expected{program};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(recorded->args, expected) << c.target;
        EXPECT_TRUE(recorded->ownSession);
    }
    EXPECT_TRUE(ui::queuedMessages().empty());
}

TEST(StreamingWindow, AProgramThatCannotStartIsReportedOnce) {
    openStreamingWindow("192.168.1.20", 2, "/nonexistent/quarn");
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "Join");
    EXPECT_EQ(ui::queuedMessages().front().body, "Linux could not open the Quarn streaming window (error 2).");
}

}  // namespace
}  // namespace qn
