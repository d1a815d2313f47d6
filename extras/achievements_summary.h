#pragma once
// The RetroAchievements account summary and the parser that turns the service's user-summary answer
// into it. The parser is pure and forgiving: any field of the wrong type falls back to its default,
// and only the shape of the whole answer decides between a summary and an error text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qn::achievements {

// One recently unlocked achievement.
struct Unlock {
    int32_t id = 0;
    std::string title;
    std::string description;
    int32_t points = 0;
    std::string gameTitle;
    bool hardcore = false;
    std::string badgeUrl;     // media host + "/Badge/<name>.png", or ""
    std::string dateAwarded;  // the service's "YYYY-MM-DD hh:mm:ss", unchanged
};

struct Summary {
    std::string user;
    int32_t totalPoints = 0;
    int32_t totalSoftcorePoints = 0;
    int32_t rank = 0;
    int32_t totalRanked = 0;
    bool hasRank = false;
    std::string motto;
    std::string userPicUrl;
    std::vector<Unlock> recentUnlocks;  // newest first
};

// The web service's origin and its media host's, without a trailing slash.
std::string apiOrigin();
std::string mediaBaseUrl();

// The answer of a user-summary request with its HTTP status: the summary, or nothing and the reason
// for the user in `why`. Safe on any thread.
std::optional<Summary> parseUserSummary(const std::string& body, int32_t httpStatus, std::string& why);

// The field rules: a string member trimmed of bytes up to 32 at both ends ("" for any other type),
// and a number from an integer (low 32 bits), a float (toward zero) or a whole decimal string.
std::string stringField(const nlohmann::json& value, const char* key);
int32_t intField(const nlohmann::json& value);
Unlock parseUnlock(const nlohmann::json& item);

}  // namespace qn::achievements
