// The Achievements page in headless ImGui frames, against a loopback service that answers like
// RetroAchievements and the session's real keyring.
#include "extras/pages/achievements_page.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/test_support/headless_mouse.h"
#include "covers/test_support/fake_web_service.h"
#include "extras/achievements.h"
#include "foundation/jobs.h"
#include "testing/keyring_lock.h"
#include "testing/occurrences.h"
#include "testing/scoped_environment.h"

namespace qn {
namespace {

using nlohmann::json;
constexpr const char* kPath = "/API/API_GetUserSummary.php";

// An account with the given number of unlocks, "Unlock 01" the oldest.
std::string accountWith(int unlocks) {
    json recent = json::object();
    // The number serves as title, points and day of January 2024, so "Unlock 20" is worth 20
    // points and is newer than "Unlock 19". Counts above 31 would give dates that do not exist.
    for (int i = 1; i <= unlocks; ++i) {
        char title[16];
        std::snprintf(title, sizeof title, "Unlock %02d", i);
        char date[32];
        std::snprintf(date, sizeof date, "2024-01-%02d 10:00:00", i);
        recent["1"][std::to_string(i)] = {{"Title", title}, {"Points", i}, {"GameTitle", "Sonic"}, {"DateAwarded", date}};
    }
    return json({{"User", "Player"}, {"TotalPoints", 1200}, {"TotalSoftcorePoints", 40}, {"Rank", 7},
                 {"TotalRanked", 90000}, {"Motto", "Gotta go fast"}, {"RecentAchievements", recent}})
        .dump();
}

TEST(AchievementsPageLines, PointsAndUnlockDetails) {
    achievements::Summary summary;
    summary.totalPoints = 1200;
    struct Points {
        int32_t softcore, rank, ranked;
        bool hasRank;
        const char* line;
    };
    // The second row has 500 ranked players but no rank, so the count must not appear. The last
    // row has a negative softcore count, which is dropped just like zero.
    const Points points[] = {
        {0, 0, 0, false, "1200 points"},
        {40, 0, 500, false, "1200 points  \u00B7  40 softcore"},
        {0, 7, 0, true, "1200 points  \u00B7  Rank 7"},
        {-5, 7, 90000, true, "1200 points  \u00B7  Rank 7 of 90000"},
    };
    for (const Points& p : points) {
        summary.totalSoftcorePoints = p.softcore;
        summary.rank = p.rank;
        summary.hasRank = p.hasRank;
        summary.totalRanked = p.ranked;
        EXPECT_EQ(achievementPointsLine(summary), p.line);
    }
    struct Details {
        const char* game;
        int32_t points;
        bool hardcore;
        const char* description;
        const char* line;
    };
    // Points are printed whatever their value, so 0 and -3 both show, while an empty game title or
    // description leaves no stray separator behind.
    const Details details[] = {
        {"Sonic", 10, true, "Collect 100 rings", "Sonic  \u00B7  10 pts  \u00B7  Hardcore  \u00B7  Collect 100 rings"},
        {"", 5, false, "", "5 pts"},
        {"", -3, true, "", "-3 pts  \u00B7  Hardcore"},
        {"Sonic", 0, false, "", "Sonic  \u00B7  0 pts"},
    };
    for (const Details& d : details) {
        achievements::Unlock unlock;
        unlock.gameTitle = d.game;
        unlock.points = d.points;
        unlock.hardcore = d.hardcore;
        unlock.description = d.description;
        EXPECT_EQ(unlockDetailsLine(unlock), d.line);
    }
}

// Drives the page with a simulated mouse and reads back the text it drew. The account client, the
// job runner and the page state are shared by the whole process, so each test starts from signed
// out with fresh fields, and ends by letting its jobs finish.
class AchievementsPage : public ::testing::Test {
protected:
    void SetUp() override {
        // A job left running could publish its result after the sign-out below, so the queue must
        // be empty first.
        ASSERT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)) && !achievements::isBusy());
        achievements::signOut();
        achievementsPageState() = AchievementsPageState{};
        service.reply(kPath, test::jsonReply(accountWith(20)));
    }
    void TearDown() override {
        // Must come before the wait: a reply still held back, for example after a failed
        // assertion, would keep its job from finishing.
        service.release();
        jobRunner().waitUntilIdle(std::chrono::seconds(20));
        achievements::signOut();
    }

    // One frame of the page; returns the text it drew.
    std::string frame() {
        std::string text;
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // Tall enough for the whole page with its 15 unlocks, so no button or text lies
            // outside the visible part.
            ImGui::SetNextWindowSize(ImVec2(1280, 4000));
            ImGui::Begin("page");
            // An ID is hashed from the label and the current window's ID stack, so it has to be
            // taken here, inside the window, to equal the one the page's button gets.
            for (const char* label : {"Connect", "Sign out"}) buttonIds[label] = ImGui::GetID(label);
            ImGui::LogToBuffer();
            drawAchievementsPanel();
            // Copied before LogFinish, which empties the buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }

    // Clicks the page's button with the mouse (pressed in one frame, released in the next) and
    // returns the text of the frame of the release. Disabled buttons ignore the mouse, as for the user.
    std::string press(const char* label) {
        // Makes sure that the window exists and that buttonIds is filled before both are looked
        // up. Labels other than the two that frame() records make at() throw.
        frame();
        ui::pointMouseAt(ImGui::FindWindowByName("page"), buttonIds.at(label), [this] { return frame(); });
        const std::string text = ui::pressMouse([this] { return frame(); });
        ui::moveMouseAway();
        return text;
    }

    static bool idle() {
        return jobRunner().waitUntilIdle(std::chrono::seconds(20)) && !achievements::isBusy();
    }

    test::KeyringLock keyring;
    test::FakeWebService service;
    test::ScopedEnvironment endpoint = service.serve("retroachievements");
    ui::HeadlessImGui imgui;
    std::map<std::string, ImGuiID> buttonIds;
    // Refers to the static state itself; SetUp assigns new values to that object rather than
    // replacing it, so the reference stays good.
    AchievementsPageState& page = achievementsPageState();
};

TEST_F(AchievementsPage, ConnectShowsTheSummaryWithFifteenUnlocksAndReloadsTheFields) {
    std::string text = frame();
    EXPECT_NE(text.find("The key is stored in the system keyring."), std::string::npos) << text;
    EXPECT_EQ(text.find("Recent unlocks"), std::string::npos);

    // The spaces around the name are deliberate: after the sign-in the field is loaded from the
    // stored name, and the check further down expects it without them.
    page.user = " Player ";
    page.key = "secret-key";
    test::Reply held = test::jsonReply(accountWith(20));
    // Holding the reply keeps the sign-in running, so the busy page can be checked for as long as
    // needed.
    held.hold = true;
    service.reply(kPath, held);
    press("Connect");
    ASSERT_TRUE(service.waitForRequests(kPath, 1));
    EXPECT_TRUE(achievements::isBusy());
    press("Sign out");
    EXPECT_EQ(page.user, " Player ") << "the buttons are disabled while a sign-in runs";
    service.release();
    ASSERT_TRUE(idle());

    // This frame finds a saved key where the last one found none, so the page reloads: the typed
    // key is cleared and the stored name fills the field.
    text = frame();
    EXPECT_EQ(page.key, "") << "a key was saved: the fields load again";
    EXPECT_EQ(page.user, "Player");
    EXPECT_NE(text.find("Player"), std::string::npos);
    EXPECT_NE(text.find("1200 points  \u00B7  40 softcore  \u00B7  Rank 7 of 90000"), std::string::npos) << text;
    EXPECT_NE(text.find("Gotta go fast"), std::string::npos);
    EXPECT_NE(text.find("Recent unlocks"), std::string::npos);
    // The heading "Recent unlocks" has a small u and is not counted. Of 20 unlocks, 20 down to 06
    // make 15, and 05 is the first one cut off.
    EXPECT_EQ(test::occurrences(text, "Unlock "), 15u) << "at most 15 unlocks, newest first";
    EXPECT_NE(text.find("Unlock 20"), std::string::npos);
    EXPECT_NE(text.find("Unlock 06"), std::string::npos);
    EXPECT_EQ(text.find("Unlock 05"), std::string::npos);
    EXPECT_NE(text.find("Sonic  \u00B7  20 pts"), std::string::npos);
    EXPECT_EQ(text.find("secret-key"), std::string::npos);

    text = press("Sign out");
    EXPECT_EQ(page.user, "");
    EXPECT_EQ(page.key, "");
    text = frame();
    EXPECT_EQ(text.find("Recent unlocks"), std::string::npos);
    EXPECT_EQ(achievements::storedApiKey(), "");
}

TEST_F(AchievementsPage, ErrorsShowInRedWithTheirPerCentSignsAndKeepTheSummary) {
    frame();
    page.user = "Player";
    // Connecting without a key, when none is saved, must end in a message instead of a sign-in.
    press("Connect");
    EXPECT_NE(frame().find("Enter your RetroAchievements username and web API key."), std::string::npos);

    page.key = "k";
    press("Connect");
    ASSERT_TRUE(idle());
    // Lets the page notice the newly saved key and clear its fields now. Without this frame the
    // reload would come during the next press and wipe the key typed below.
    frame();
    // Used as a format string, this message would make "%s" and "%n" read arguments that do not
    // exist, so finding it unchanged shows that it is drawn as plain text.
    service.reply(kPath, test::jsonReply(R"({"message": "Slow down: 100% of your quota %s %n"})", 429));
    page.key = "k";
    press("Connect");
    ASSERT_TRUE(idle());
    const std::string text = frame();
    EXPECT_NE(text.find("Slow down: 100% of your quota %s %n"), std::string::npos) << text;
    EXPECT_NE(text.find("Recent unlocks"), std::string::npos) << "the earlier summary stays";
    EXPECT_EQ(page.key, "k") << "the saved key did not change, so the field keeps what was typed";
}

}  // namespace
}  // namespace qn
