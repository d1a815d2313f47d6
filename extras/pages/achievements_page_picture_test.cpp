// The Achievements page as the real renderer draws it on the test X server, signed in to a loopback
// service that answers like RetroAchievements. The picture is kept under the build folder's
// "artifacts" folder for a person to look at.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>

#include <cstdlib>

#include "app/main_window.h"
#include "app/screenshot.h"
#include "app/test_window.h"
#include "app/ui/imgui_window.h"
#include "extras/achievements.h"
#include "extras/loopback_service.h"
#include "extras/pages/achievements_page.h"
#include "testing/keyring_lock.h"

namespace qn {
namespace {

constexpr const char* kAccount = R"({
    "User": "Player", "TotalPoints": 1200, "TotalSoftcorePoints": 40, "Rank": 7, "TotalRanked": 90000,
    "Motto": "Gotta go fast", "UserPic": "/UserPic/Player.png",
    "RecentAchievements": {"1": {
        "1": {"Title": "Ring Collector", "Description": "Collect 100 rings", "Points": 10, "GameTitle": "Sonic the Hedgehog",
              "HardcoreAchieved": 1, "DateAwarded": "2024-03-02 10:00:00"},
        "2": {"Title": "Speed Demon", "Description": "Finish Green Hill Zone in under 30 seconds", "Points": 25,
              "GameTitle": "Sonic the Hedgehog", "DateAwarded": "2024-03-03 10:00:00"},
        "3": {"Title": "First Steps", "Points": 1, "GameTitle": "Super Metroid", "DateAwarded": "2024-02-01 10:00:00"}}}
})";

class AchievementsPagePicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ready = test::openTestWindow(error);
    }
    static void TearDownTestSuite() {
        if (ready) test::closeTestWindow();
        ready = false;
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no X server with OpenGL 3.3 to draw on";
    }
    void TearDown() override {
        achievements::signOut();
        unsetenv("QUARN_ENDPOINT_RETROACHIEVEMENTS");
    }
    static inline bool ready = false;
    test::KeyringLock keyring;
};

TEST_F(AchievementsPagePicture, SignedInWithRecentUnlocks) {
    test::LoopbackService service;
    service.answer("/API/API_GetUserSummary.php", 200, kAccount);
    setenv("QUARN_ENDPOINT_RETROACHIEVEMENTS", service.origin().c_str(), 1);
    achievements::connect("Player", "picture-key");
    ASSERT_TRUE(test::eventually([] { return !achievements::isBusy(); }));
    ASSERT_TRUE(achievements::snapshot()) << achievements::statusText();

    const std::string path = std::string(QUARN_ARTIFACTS_DIR) + "/achievements_page.png";
    int width = 0, height = 0;
    for (int frame = 0; frame < 12; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        ui::beginBackendFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        drawAchievementsPanel();
        ImGui::End();
        ImGui::Render();
        ui::renderImGuiFrame(mainWindow(), width, height);
        if (frame == 11) {
            ASSERT_TRUE(saveBackBufferPng(width, height, path));
        }
        SDL_GL_SwapWindow(mainWindow());
    }

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    size_t light = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const unsigned char* p = pixels + i * 4;
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
    }
    stbi_image_free(pixels);
    EXPECT_GT(light, 1000u) << "the texts, the user name and the unlock titles";
}

}  // namespace
}  // namespace qn
