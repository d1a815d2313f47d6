/*
 * Turns SteamGridDB's JSON answers into plain lists, encodes titles for its search path and works
 * out rate-limit pauses. steamGridDbData takes the data out of an answer, and readSteamGridDbGames
 * or readSteamGridDbGrids then reads it, skipping unusable entries without giving up the rest of
 * the list.
 */
#include "covers/steamgriddb_answers.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "covers/cover_addresses.h"
#include "covers/json_readers.h"
#include "foundation/text.h"

namespace qn::covers {

std::string steamGridDbPathText(const std::string& title) {
    std::string path;
    for (const char c : title) {
        // Where char is signed, bytes from 0x80 up would be negative and print as more than two
        // digits; this way C3 becomes %C3.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7E && c != '#' && c != '%' && c != '/' && c != '?') {
            path += c;
        } else {
            // The percent sign, two digits and the terminating zero.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            path += escaped;
        }
    }
    return path;
}

std::optional<nlohmann::json> steamGridDbData(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    // Compared with the JSON value false, so the text "false" does not count and the data is still
    // used.
    if (const auto success = answer.find("success"); success != answer.end() && *success == false) {
        return nlohmann::json::array();
    }
    const auto data = answer.find("data");
    return data == answer.end() ? nlohmann::json::array() : *data;
}

std::vector<SteamGridDbGame> readSteamGridDbGames(const nlohmann::json& data) {
    std::vector<SteamGridDbGame> games;
    // steamGridDbData hands on "data" of any type, so an object or a number can arrive here.
    if (!data.is_array()) return games;
    for (const nlohmann::json& element : data) {
        const std::optional<int32_t> id = intMember(element, "id");
        std::string name = trim(stringMember(element, "name"));
        if (id && !name.empty()) games.push_back({*id, std::move(name)});
    }
    return games;
}

std::vector<SteamGridDbGrid> readSteamGridDbGrids(const nlohmann::json& data, int count) {
    std::vector<SteamGridDbGrid> grids;
    if (!data.is_array()) return grids;
    for (const nlohmann::json& element : data) {
        const std::optional<int32_t> id = intMember(element, "id");
        std::string url = stringMember(element, "url");
        if (!id || !isWebCoverAddress(url)) continue;
        grids.push_back({*id, std::move(url), intMember(element, "score").value_or(0)});
    }
    // Sorted before the cut below, so that the best grids are the ones kept.
    std::stable_sort(grids.begin(), grids.end(),
                     [](const SteamGridDbGrid& a, const SteamGridDbGrid& b) { return a.score > b.score; });
    // A negative count is taken as 0; converted straight to size_t it would become huge and cut
    // nothing.
    if (grids.size() > static_cast<size_t>(std::max(count, 0))) grids.resize(static_cast<size_t>(std::max(count, 0)));
    return grids;
}

int steamGridDbRetryWait(const std::optional<std::string>& retryAfter) {
    const std::optional<int32_t> seconds = retryAfter ? parseInt(*retryAfter) : std::nullopt;
    if (!seconds) return 60;
    // Negative numbers fall under this too, so a pause lasts at least 5 seconds.
    return *seconds <= 4 ? 5 : *seconds;
}

}  // namespace qn::covers
