// The Achievements page as the real renderer draws it on the test X server, signed in to a loopback
// service that answers like RetroAchievements. The picture is kept under the build folder's
// "artifacts" folder for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui/tab_pages.h"
#include "covers/test_support/fake_web_service.h"
#include "extras/achievements.h"
#include "extras/pages/achievements_page.h"
#include "foundation/jobs.h"
#include "testing/keyring_lock.h"
#include "testing/scoped_environment.h"
#include "testing/ui/test_window.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

// The three unlocks differ on purpose: the first is a hardcore one, the second has no hardcore
// mark and the third has no description either, so the picture shows detail lines of different
// lengths.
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

class AchievementsPagePicture : public test::TestWindowSuite {
protected:
    // The sign-in is real and goes through the keyring, so it is undone here rather than left for
    // the next test.
    void TearDown() override { achievements::signOut(); }

    // Members are built from top to bottom and destroyed in reverse: the endpoint is made by the
    // service, so it must stay declared after it.
    test::KeyringLock keyring;
    test::FakeWebService service;
    test::ScopedEnvironment endpoint = service.serve("retroachievements");
};

TEST_F(AchievementsPagePicture, SignedInWithRecentUnlocks) {
    service.reply("/API/API_GetUserSummary.php", test::jsonReply(kAccount));
    achievements::connect("Player", "picture-key");
    ASSERT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)) && !achievements::isBusy());
    ASSERT_TRUE(achievements::snapshot()) << achievements::statusText();

    const std::string picture = test::artifactPath("achievements_page.png");
    // Twelve frames are drawn, but the picture's path is handed over in the last one (frame 11),
    // when the layout has had time to settle.
    for (int frame = 0; frame < 12; ++frame) {
        test::beginTestFrame();
        ImGui::NewFrame();
        test::drawTestPage({"Library", Tab::Library, drawAchievementsPanel});
        ASSERT_TRUE(test::endTestFrame(frame == 11 ? picture : ""));
    }
    // Counts pixels whose red, green and blue are each above 200, which tells light text from an
    // empty dark page without comparing exact pictures.
    const size_t light = test::countPixels(picture, [](const unsigned char* p) {
                             return p[0] > 200 && p[1] > 200 && p[2] > 200;
                         }).matching;
    EXPECT_GT(light, 1000u) << "the texts, the user name and the unlock titles";
}

}  // namespace
}  // namespace qn
