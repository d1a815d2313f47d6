/*
 * Turns the body and HTTP status of a user-summary answer into a Summary or an error text.
 * parseUserSummary first settles whether the answer is an account; after that a missing or
 * mistyped field falls back to a default instead of failing the parse. The field helpers share one
 * lookup that returns null for an absent member, and recent achievements pass through parseUnlock
 * before they are sorted. No state is kept here between calls.
 */
#include "extras/achievements_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/endpoints.h"
#include "foundation/text.h"

namespace qn::achievements {
namespace {

using nlohmann::json;

// The pointer refers into value and must not outlive it. Null means a missing key or a value that
// is not an object; a key holding JSON null still gives a pointer.
const json* member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

int32_t intMember(const json& value, const char* key) {
    const json* found = member(value, key);
    return found ? intField(*found) : 0;
}

bool hardcoreField(const json& value, const char* key) {
    const json* found = member(value, key);
    if (!found) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0.0;
    // The text is not trimmed here, so "TRUE" counts but " 1" does not.
    if (found->is_string()) {
        const std::string lower = toLower(found->get<std::string>());
        return lower == "1" || lower == "true";
    }
    return false;
}

std::string pictureUrl(const json& answer) {
    std::string picture = stringField(answer, "UserPic");
    // The empty test also protects front() below, which is undefined on an empty string. Only the
    // prefix is checked, so "httpish.png" is returned unchanged too.
    if (picture.empty() || startsWith(picture, "http")) return picture;
    if (picture.front() != '/') picture.insert(picture.begin(), '/');
    return mediaBaseUrl() + picture;
}

// Achievements sit directly under "RecentAchievements" or grouped by game; an object without
// "Title" is such a group, and every object inside it is an achievement.
std::vector<Unlock> recentUnlocks(const json& answer) {
    std::vector<Unlock> unlocks;
    const json* recent = member(answer, "RecentAchievements");
    // A JSON array is not read: it gives an empty list, just like a missing member.
    if (!recent || !recent->is_object()) return unlocks;
    for (const json& item : *recent) {
        if (!item.is_object()) continue;
        if (item.contains("Title")) {
            unlocks.push_back(parseUnlock(item));
            continue;
        }
        for (const json& inner : item) {
            if (inner.is_object()) unlocks.push_back(parseUnlock(inner));
        }
    }
    // Comparing the dates as text gives time order because they are fixed-width with the year
    // first. An empty date sorts last, and the order of equal dates is unspecified.
    std::sort(unlocks.begin(), unlocks.end(),
              [](const Unlock& a, const Unlock& b) { return a.dateAwarded > b.dateAwarded; });
    return unlocks;
}

std::string httpText(int32_t status) {
    return "RetroAchievements returned HTTP " + std::to_string(status) + ".";
}

bool succeeded(int32_t status) { return status >= 200 && status <= 299; }

}  // namespace

std::string apiOrigin() { return endpoint("retroachievements", "https://retroachievements.org"); }

std::string mediaBaseUrl() { return endpoint("retroachievements_media", "https://media.retroachievements.org"); }

std::string stringField(const json& value, const char* key) {
    const json* found = member(value, key);
    return found && found->is_string() ? trim(found->get<std::string>()) : std::string();
}

int32_t intField(const json& value) {
    // Integers keep their low 32 bits instead of being clamped: 4294967297 is 2^32 + 1 and becomes
    // 1. Unsigned values are tested first because is_number_integer() is true for them as well.
    if (value.is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    if (value.is_number_integer()) return static_cast<int32_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        // Beyond the int32 range a float is clamped like a decimal string; a bare cast would be
        // undefined.
        const double number = std::trunc(value.get<double>());
        if (std::isnan(number)) return 0;
        if (number >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
        if (number <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(number);
    }
    if (value.is_string()) return parseInt(value.get<std::string>()).value_or(0);
    return 0;
}

Unlock parseUnlock(const json& item) {
    Unlock unlock;
    unlock.id = intMember(item, "ID");
    unlock.title = stringField(item, "Title");
    if (unlock.title.empty()) unlock.title = "Achievement";
    unlock.description = stringField(item, "Description");
    unlock.points = intMember(item, "Points");
    unlock.gameTitle = stringField(item, "GameTitle");
    unlock.hardcore = hardcoreField(item, "HardcoreAchieved");
    const std::string badge = stringField(item, "BadgeName");
    if (!badge.empty()) unlock.badgeUrl = mediaBaseUrl() + "/Badge/" + badge + ".png";
    unlock.dateAwarded = stringField(item, "DateAwarded");
    return unlock;
}

std::optional<Summary> parseUserSummary(const std::string& body, int32_t httpStatus, std::string& why) {
    const auto fail = [&why](const std::string& text) -> std::optional<Summary> {
        why = text;
        return std::nullopt;
    };
    json answer;
    try {
        answer = json::parse(body);
    } catch (const std::exception&) {
        // Null is not an object, so unparsable text and valid JSON of another shape share the next
        // check: an HTML page with status 503 reports HTTP 503.
        answer = nullptr;
    }
    if (!answer.is_object()) {
        return fail(succeeded(httpStatus) ? "RetroAchievements did not return an account." : httpText(httpStatus));
    }
    // A refused sign-in reports the service's own words, whatever the status.
    if (const json* success = member(answer, "Success"); success && success->is_boolean() && !success->get<bool>()) {
        std::string reason = stringField(answer, "Error");
        if (reason.empty()) reason = stringField(answer, "message");
        return fail(reason.empty() ? "RetroAchievements refused the sign-in." : reason);
    }
    // Presence alone counts, so {"User": 5} is still an account, with an empty name.
    const bool hasUser = answer.contains("User");
    const std::string message = stringField(answer, "message");
    // This comes before the status check so that a 429 with a message shows the message. When
    // "User" is present the message is ignored and the 429 itself is reported.
    if (!message.empty() && !hasUser) return fail(message);
    if (!succeeded(httpStatus)) return fail(httpText(httpStatus));
    if (!hasUser) return fail("RetroAchievements did not return an account.");

    Summary summary;
    summary.user = stringField(answer, "User");
    summary.totalPoints = intMember(answer, "TotalPoints");
    summary.totalSoftcorePoints = intMember(answer, "TotalSoftcorePoints");
    summary.rank = intMember(answer, "Rank");
    // An unreadable rank such as "none" also parses to 0 and so counts as no rank.
    summary.hasRank = answer.contains("Rank") && summary.rank != 0;
    summary.totalRanked = intMember(answer, "TotalRanked");
    summary.motto = stringField(answer, "Motto");
    summary.userPicUrl = pictureUrl(answer);
    summary.recentUnlocks = recentUnlocks(answer);
    return summary;
}

}  // namespace qn::achievements
