/*
 * Turns the account client's current state into ImGui calls once per frame: whether a key is
 * saved, whether a job runs, the status text and the last summary are asked for anew, so a
 * background result shows in the next frame drawn. Between frames the page keeps the typed fields
 * and the two flags that decide when to reload them, in one static state that tests can reset. The
 * two line builders take plain data and touch neither ImGui nor that state, so they can be tested
 * alone.
 */
#include "extras/pages/achievements_page.h"

#include <imgui.h>

#include "app/ui/web_links.h"
#include "app/ui/widgets.h"
#include "extras/achievements.h"
#include "foundation/contracts.h"

namespace qn {
namespace {

constexpr const char* kDot = "  \u00B7  ";

}  // namespace

AchievementsPageState& achievementsPageState() {
    static AchievementsPageState state;
    return state;
}

std::string achievementPointsLine(const achievements::Summary& summary) {
    std::string line = std::to_string(summary.totalPoints) + " points";
    // A zero or negative softcore count is left out. With 1200 points, 40 softcore and rank 7 of
    // 90000, the parts join to "1200 points · 40 softcore · Rank 7 of 90000".
    if (summary.totalSoftcorePoints > 0) line += kDot + std::to_string(summary.totalSoftcorePoints) + " softcore";
    if (summary.hasRank) {
        // The conversion to std::string is needed because two character pointers cannot be added.
        line += std::string(kDot) + "Rank " + std::to_string(summary.rank);
        if (summary.totalRanked > 0) line += " of " + std::to_string(summary.totalRanked);
    }
    return line;
}

std::string unlockDetailsLine(const achievements::Unlock& unlock) {
    std::string line;
    if (!unlock.gameTitle.empty()) line = unlock.gameTitle + kDot;
    line += std::to_string(unlock.points) + " pts";
    if (unlock.hardcore) line += std::string(kDot) + "Hardcore";
    if (!unlock.description.empty()) line += kDot + unlock.description;
    return line;
}

void drawAchievementsPanel() QN_REQUIRES(uiThread) {
    AchievementsPageState& page = achievementsPageState();
    const bool keySaved = achievements::hasStoredApiKey();
    // A saved key appearing or going away (a sign-in or sign-out finished) reloads the fields.
    if (!page.loaded || keySaved != page.keySaved) {
        page.user = achievements::storedUsername();
        page.key.clear();
        page.loaded = true;
        page.keySaved = keySaved;
    }

    ImGui::TextUnformatted("Achievements");
    ui::textWrapped(
        "Sign in to RetroAchievements with your username and the web API key from your control panel. The key is "
        "stored in the system keyring.");
    ImGui::Spacing();
    ImGui::TextUnformatted("Username");
    ui::inputTextWithHint("##rauser", "Username", &page.user);
    ImGui::TextUnformatted("Web API key");
    ui::inputTextWithHint("##rakey", keySaved ? "Saved \u2014 leave blank to keep it" : "Web API key", &page.key,
                          ImGuiInputTextFlags_Password);
    ImGui::Spacing();

    const bool busy = achievements::isBusy();
    ImGui::BeginDisabled(busy);
    if (ImGui::Button("Connect")) achievements::connect(page.user, page.key);
    ImGui::SameLine();
    if (ImGui::Button("Sign out")) {
        achievements::signOut();
        // Forces the fields to load again in the next frame, even if the saved-key flag reads the
        // same as before.
        page.loaded = false;
        page.user.clear();
        page.key.clear();
    }
    ImGui::SameLine();
    if (ImGui::Button("Get a web API key")) openWebLink(achievements::apiOrigin() + "/controlpanel.php");
    ImGui::EndDisabled();

    if (const std::string status = achievements::statusText(); !status.empty()) {
        ImGui::Spacing();
        // The status can quote a service's message, so it goes through "%s"; used as the format
        // itself, its per cent signs would be read as conversions.
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.35f, 1.0f), "%s", status.c_str());
    }

    const std::optional<achievements::Summary> summary = achievements::snapshot();
    if (!summary) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::Text("%s", summary->user.c_str());
    ui::textDisabledWrapped(achievementPointsLine(*summary));
    if (!summary->motto.empty()) ui::textDisabledWrapped(summary->motto);
    if (summary->recentUnlocks.empty()) return;
    ImGui::Spacing();
    ImGui::TextUnformatted("Recent unlocks");
    const size_t shown = std::min(summary->recentUnlocks.size(), kShownUnlocks);
    for (size_t i = 0; i < shown; ++i) {
        const achievements::Unlock& unlock = summary->recentUnlocks[i];
        ImGui::BulletText("%s", unlock.title.c_str());
        ui::textDisabledWrapped(unlockDetailsLine(unlock));
    }
}

}  // namespace qn
