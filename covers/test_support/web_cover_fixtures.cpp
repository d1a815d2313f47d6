/*
 * Builds the answers of IGDB, its sign-in service, SteamGridDB and TheGamesDB as JSON text. Some
 * are fixed literals, others are put together from the arguments, with lists joined by commas in
 * the order given. Text arguments are inserted without escaping, so a quote or backslash in one
 * would break the JSON. The sample functions reuse these builders and add the error answers and
 * empty lists that the builders do not produce.
 */
#include "covers/test_support/web_cover_fixtures.h"

#include <cstdio>

namespace qn::test {

std::string igdbTokenAnswer(const std::string& token, std::optional<double> expiresIn) {
    std::string answer = "{\"access_token\":\"" + token + "\"";
    // Without a lifetime the member is missing altogether, which a reader can tell apart from a
    // lifetime of 0.
    if (expiresIn) {
        char number[32];
        // Seventeen significant digits carry a double without loss, and a whole number prints
        // without a fraction: 5011271 stays 5011271. The value must be finite, since JSON has no
        // infinity.
        std::snprintf(number, sizeof number, "%.17g", *expiresIn);
        answer += ",\"expires_in\":" + std::string(number);
    }
    return answer + ",\"token_type\":\"bearer\"}";
}

std::string igdbGamesAnswer() {
    // The ids come as a number and as a text ("42"), and the Europe entry repeats the main cover's
    // image_id, so a reader that collects covers meets a duplicate. The tests' expectations depend
    // on these details, so change both together.
    return R"J([
  {"id":1279,"name":"Chrono Trigger","cover":{"id":86412,"image_id":"co1wyy"},
   "platforms":[{"id":19,"name":"Super Nintendo Entertainment System"},{"id":20,"name":"Nintendo DS"}],
   "alternative_names":[{"id":5,"name":"Kurono Torigaa"},{"id":6}],
   "game_localizations":[
     {"id":1,"name":"Chrono Trigger","region":{"id":1,"identifier":"Europe"},"cover":{"id":2,"image_id":"co1wyy"}},
     {"id":2,"name":"Kurono Torigaa","region":{"id":3,"identifier":"japan"},"cover":{"id":3,"image_id":"co2jp1"}},
     {"id":3,"region":{"id":2,"identifier":"North_America"},"cover":{"id":4,"image_id":"co3us1"}}]},
  {"id":"42","name":"  Chrono Cross  ","platforms":[{"id":7,"name":"PlayStation"}]},
  {"id":43,"name":"   "},
  {"name":"No id"}
])J";
}

std::string steamGridDbSearchAnswer(int games) {
    std::string data;
    // Counting starts at 1, so 3 games get the ids 5001 to 5003 and only the first has the bare
    // title. With 0 or less the data list is empty.
    for (int n = 1; n <= games; ++n) {
        if (!data.empty()) data += ",";
        const std::string name = n == 1 ? "Chrono Trigger" : "Chrono Trigger " + std::to_string(n);
        data += R"({"id":)" + std::to_string(5000 + n) + R"(,"name":")" + name +
                R"(","release_date":795225600,"types":["steam"],"verified":true})";
    }
    return R"({"success":true,"data":[)" + data + "]}";
}

// The grids are not sorted by score, so picking the best one is left to the reader. The image and
// its thumbnail share one address, which lets a fake serve both with a single reply.
std::string steamGridDbGridsAnswer(const std::vector<std::pair<int, int>>& grids, const std::string& imageBase) {
    std::string data;
    for (const auto& [id, score] : grids) {
        if (!data.empty()) data += ",";
        const std::string url = imageBase + "/grid/" + std::to_string(id) + ".png";
        data += R"({"id":)" + std::to_string(id) + R"(,"score":)" + std::to_string(score) +
                R"(,"style":"alternate","width":600,"height":900,"nsfw":false,"humor":false,"mime":"image/png",)"
                R"("language":"en","url":")" + url + R"(","thumb":")" + url +
                R"(","author":{"name":"someone","steam64":"76561198000000000"}})";
    }
    return R"({"success":true,"page":0,"total":)" + std::to_string(grids.size()) + R"(,"data":[)" + data + "]}";
}

std::string theGamesDbAnswer(int remaining, int extra, const std::string& imageBase) {
    // Box art is keyed by the game id as text, and game 3 has no key there. Game 1 lists its back
    // before its front, so taking the first image would be wrong. Game 2 has blanks around its
    // title and other letter case in its image's type and side.
    return R"J({"code":200,"status":"Success",
  "data":{"count":3,"games":[
    {"id":1,"game_title":"Chrono Trigger","release_date":"1995-03-11","platform":6,"region_id":1,"country_id":50},
    {"id":2,"game_title":" Chrono Trigger ","release_date":"1995-03-11","platform":6,"region_id":6,"country_id":0},
    {"id":3,"game_title":"Chrono Trigger DS","release_date":"2008-11-20","platform":8,"region_id":4}]},
  "include":{
    "boxart":{"base_url":{"original":")J" + imageBase + R"J(/images/original/",
                          "small":")J" + imageBase + R"J(/images/small/"},
      "data":{"1":[{"id":11,"type":"boxart","side":"back","filename":"boxart/back/1-1.jpg","resolution":"1528x1068"},
                   {"id":12,"type":"boxart","side":"front","filename":"boxart/front/1-1.jpg","resolution":"1528x1068"}],
              "2":[{"id":21,"type":"BoxArt","side":"Front","filename":"boxart/front/2-1.jpg"}]}},
    "platform":{"data":{"6":{"id":6,"name":"Super Nintendo (SNES)","alias":"super-nintendo-snes"},
                        "8":{"id":8,"name":"Nintendo DS","alias":"nintendo-ds"}}}},
  "pages":{"previous":null,"current":"https://api.thegamesdb.net/v1.1/Games/ByGameName?name=chrono&page=1","next":null},
  "remaining_monthly_allowance":)J" +
           std::to_string(remaining) + R"J(,"extra_allowance":)J" + std::to_string(extra) +
           R"J(,"allowance_refresh_timer":2034506})J";
}

std::vector<std::string> igdbTokenAnswerSamples() {
    return {igdbTokenAnswer("abcdef123", 5011271), igdbTokenAnswer("", std::nullopt),
            R"({"status":400,"message":"invalid client secret"})"};
}

std::vector<std::string> igdbGamesAnswerSamples() { return {igdbGamesAnswer(), "[]"}; }

std::vector<std::string> steamGridDbAnswerSamples() {
    // The highest score, 5, stands in the middle, so neither the first nor the last grid is the
    // best by position.
    return {steamGridDbSearchAnswer(3), steamGridDbGridsAnswer({{7, 2}, {8, 5}, {9, 0}}),
            R"({"success":false,"errors":["Game not found"]})"};
}

std::vector<std::string> theGamesDbAnswerSamples() {
    // The second answer has no monthly requests left but 5 extra ones, so it is not used up; the
    // third is the refusal with code 403.
    return {theGamesDbAnswer(), theGamesDbAnswer(0, 5), R"({"code":403,"status":"Forbidden","allowance_refresh_timer":60})"};
}

}  // namespace qn::test
