#pragma once
// The Achievements page of the Library tab: sign in to RetroAchievements with a user name and web
// API key, sign out, and the connected account's summary with its recent unlocks. The account
// client does the work; the page draws and forwards presses.
#include <string>

#include "extras/achievements_summary.h"
#include "foundation/contracts.h"

namespace qn {

struct AchievementsPageState {
    std::string user;
    std::string key;  // only what the user typed: the saved key is never shown or copied here
    bool loaded = false;
    bool keySaved = false;  // whether a key was saved when the fields were last loaded
};

AchievementsPageState& achievementsPageState() QN_REQUIRES(uiThread);

// Every frame while the section is shown, UI thread, into the current window.
void drawAchievementsPanel() QN_REQUIRES(uiThread);

// The lines under the user name and under each unlock's title.
std::string achievementPointsLine(const achievements::Summary& summary);
std::string unlockDetailsLine(const achievements::Unlock& unlock);

// At most this many unlocks are listed.
constexpr size_t kShownUnlocks = 15;

}  // namespace qn
