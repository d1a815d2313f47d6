// The ROMM page as the real renderer draws it on the test X server: the form after a refused
// sign-in and the connected view with its links and counts. The pictures are kept under the build
// folder's "artifacts" folder for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "app/ui/tab_pages.h"
#include "foundation/jobs.h"
#include "library/model/test_support/seed.h"
#include "romm/platform_links.h"
#include "romm/test_support/romm_test_fixture.h"
#include "romm/server_api.h"
#include "romm/ui/romm_page.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

using Fake = test::FakeRommServer;

class RommPagePicture : public test::TestWindowSuiteOver<test::RommFixture> {
protected:
    void SetUp() override {
        TestWindowSuiteOver::SetUp();
        if (IsSkipped()) return;
        rommPageState() = RommPageState{};
        server.setPlatforms(nlohmann::json::array({Fake::platform(1, "Nintendo Entertainment System", "nes", 812),
                                                   Fake::platform(2, "PlayStation", "psx", 96),
                                                   Fake::platform(3, "Super Nintendo", "snes", 301)}));
    }

    // Waits for the page's job, then draws the frames that take its answer in, keeping the last as
    // the picture.
    void draw(const std::string& picture) {
        ASSERT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)));
        for (int frame = 0; frame < 4; ++frame) {
            test::beginTestFrame();
            ImGui::NewFrame();
            test::drawTestPage({"Library", Tab::Library, drawRommPanel});
            ASSERT_TRUE(test::endTestFrame(frame == 3 ? picture : ""));
        }
    }

};

TEST_F(RommPagePicture, FormWithARefusedSignIn) {
    rommPageState().serverUrl = server.url();
    rommPageState().username = server.user();
    rommPageState().password = "not the password";
    connectAsync(server.url(), server.user(), "not the password");
    const std::string picture = test::artifactPath("romm_page_form_error.png");
    draw(picture);
    EXPECT_EQ(rommPageState().error, "ROMM rejected the username or password.");
    const size_t red = test::countPixels(picture, [](const unsigned char* p) {
                           return p[0] > 220 && p[1] > 90 && p[1] < 140 && p[2] > 80 && p[2] < 130;
                       }).matching;
    EXPECT_GT(red, 100u) << "the error in red";
}

TEST_F(RommPagePicture, ConnectedWithLinksAndCounts) {
    test::seed(store, Emulator{.id = "Mesen", .name = "Mesen"});
    test::seed(store, Emulator{.id = "DuckStation", .name = "DuckStation"});
    romm::setLinkedEmulators(1, {"Mesen"});
    romm::setLinkedEmulators(2, {"DuckStation"});
    test::seedLast(store, {.id = "zelda", .title = "Zelda", .romPath = "/ROMM/nes/Zelda.nes",
                           .emulatorIDString = "Mesen", .rommStatus = "in_romm", .rommRomID = 4});
    signIn();
    rommPageState().autoConnectTried = true;
    connectAsync("", "", "");
    const std::string picture = test::artifactPath("romm_page_connected.png");
    draw(picture);
    EXPECT_EQ(rommPageState().error, "");
    const size_t light = test::countPixels(picture, [](const unsigned char* p) {
                             return p[0] > 200 && p[1] > 200 && p[2] > 200;
                         }).matching;
    EXPECT_GT(light, 1000u) << "the platforms, the emulators and the texts";
    const size_t accent = test::countPixels(picture, [](const unsigned char* p) {
                              return p[0] > 190 && p[1] > 100 && p[1] < 150 && p[2] < 70;
                          }).matching;
    EXPECT_GT(accent, 200u) << "Sync Now in the accent colour";
}

}  // namespace
}  // namespace qn
