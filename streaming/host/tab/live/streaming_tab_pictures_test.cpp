// The Streaming tab in a window on the test X server, idle and while hosting with a pending
// request, paired devices, players and a ready invite line, kept as pictures under the build
// folder's artifacts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>


#include "streaming/host/tab/live/tab_host_fixture.h"
#include "streaming/host/tab/streaming_tab.h"
#include "streaming/host/tab/streaming_tab_state.h"
#include "testing/ui/task_waits.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

class StreamingTabPictures : public test::TestWindowSuite {
protected:
    // Taller than the suite's usual window, so the host column shows whole; still within the
    // test X server's screen.
    static void SetUpTestSuite() {
        std::string error;
        windowReady = test::openTestWindow(error, 1320, 1040);
    }
    void SetUp() override {
        TestWindowSuite::SetUp();
        streamingTabState() = StreamingTabState{};
        // Addresses as a home network shows them; this machine's own may be only loopback.
        state().addresses = {"192.168.1.20  -  wlan0", "100.101.102.103  -  tailscale0 (Tailscale)"};
        state().lastAddressRefresh = state().clock();
    }

    StreamingTabState& state() { return streamingTabState(); }

    std::string picture(const std::string& name) {
        const std::string path = test::keepPagePicture({"Streaming", Tab::Streaming, drawStreamingTab}, name);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

    // Shares of pixels in the accent orange and in the danger red.
    static std::pair<double, double> colours(const std::string& path) {
        const test::PixelCount orange = test::countPixels(
            path, [](const unsigned char* p) { return p[0] > 180 && p[1] > 100 && p[1] < 170 && p[2] < 90; });
        const test::PixelCount red = test::countPixels(
            path, [](const unsigned char* p) { return p[0] > 120 && p[0] < 230 && p[1] < 70 && p[2] < 70; });
        EXPECT_GT(orange.total, 0u) << path;
        if (orange.total == 0) return {0, 0};
        return {static_cast<double>(orange.matching) / orange.total, static_cast<double>(red.matching) / red.total};
    }

    test::HostStandIns standIns;
    test::TempDir folder{"quarn-connector"};
};

TEST_F(StreamingTabPictures, IdleAndHosting) {
    const auto [idleOrange, idleRed] = colours(picture("streaming_tab_idle.png"));
    EXPECT_GT(idleOrange, 0.0003) << "Start Hosting, Join and the selected tab";
    EXPECT_LT(idleRed, 0.0002) << "no danger button while idle";

    startHosting();
    ASSERT_TRUE(state().hosting);
    test::askToPair("tablet-7f3a", "Kitchen tablet");
    host::approvePairing("tablet-7f3a");
    test::askToPair("laptop-19c2", "Living room laptop");
    host::approvePairing("laptop-19c2");
    test::joinSession("tablet-7f3a", "companion");
    test::askToPair("phone-55d0", "Sam's phone");
    test::useConnector(folder, "echo 'INF |  https://calm-river-4821.trycloudflare.com  |'\nexec sleep 600\n");
    std::string error;
    ASSERT_TRUE(host::startRelay(error)) << error;
    // The relay posts its news to the tab once the invite line is set.
    ASSERT_TRUE(test::stepsUntil(ui::runMainThreadTasks, [] { return !host::relayStatus().inviteLine.empty(); }));
    picture("streaming_tab_hosting.png");  // lays the page out once
    // The paired devices open, as after a click on their node.
    for (ImGuiWindow* window : GImGui->Windows) {
        const std::string name = window->Name;
        const size_t column = name.rfind("/host_");
        if (column != std::string::npos && name.size() == column + 14) {
            window->StateStorage.SetInt(ImHashStr("pairedlist", 0, window->ID), 1);
        }
    }
    const auto [hostingOrange, hostingRed] = colours(picture("streaming_tab_hosting.png"));
    EXPECT_GT(hostingOrange, 0.0003) << "Pair, Join and the selected tab";
    EXPECT_GT(hostingRed, 0.0005) << "Stop Hosting and End Remote Co-op";
}

}  // namespace
}  // namespace qn
