/*
 * Builds ScreenScraper answers as JSON text by splicing the caller's arguments into fixed raw
 * string literals. Nothing is escaped or checked on the way, so an argument has to fit the spot it
 * lands in: part of an address inside quotes, or a complete JSON value. The sample list calls the
 * three builders with one fixed base, so a change to a builder's shape reaches the samples too.
 */
#include "covers/test_support/screenscraper_fixtures.h"

namespace qn::test {

std::string screenScraperSearchAnswer(const std::string& mediaBase) {
    // Ends in "media=", so each entry completes the address with its own type and region, such as
    // box-2D(jp).
    const std::string media = mediaBase + "/api2/mediaJeu.php?devid=old&devpassword=oldpw&softname=QuarnWin&ssid=u"
                                          "&sspassword=oldus&systemeid=1&jeuid=3&media=";
    // The delimiter J is needed because a name like box-3D(us) puts a closing bracket right before
    // a quote, which would end a plain raw literal there.
    return R"J({"header":{"APIversion":"2.0","success":"true"},
  "response":{
    "serveurs":{"cpu1":"12"},
    "ssuser":{"id":"player","requeststoday":"12","maxrequestsperday":"20000","requestskotoday":"1","maxrequestskoperday":"2000"},
    "jeux":[
      {"id":"3","notgame":"false","systeme":{"id":"1","text":"Megadrive"},
       "noms":[{"region":"wor","text":"Sonic The Hedgehog"},{"region":"us","text":"Sonic the Hedgehog"}],
       "medias":[
         {"type":"box-3D","region":"us","url":")J" + media + R"J(box-3D(us)","format":"png"},
         {"type":"box-2D","region":"jp","url":")J" + media + R"J(box-2D(jp)","format":"png"},
         {"type":"wheel","region":"us","url":")J" + media + R"J(wheel(us)","format":"png"},
         {"type":"ss","region":"wor","url":")J" + media + R"J(ss(wor)","format":"png"}]},
      {"id":"99","notgame":"true","systeme":{"id":"1"},"noms":[{"region":"wor","text":"ZZZ(notgame) Sonic demo"}]},
      {"id":"4","systeme":{"id":"2","text":"Master System"},
       "noms":[{"region":"eu","text":"Sonic the Hedgehog"}],
       "medias":[{"type":"box-2D","region":"eu","url":")J" + mediaBase + R"J(/medias/2/4/box-2D(eu).png"}]}
    ]}})J";
}

std::string screenScraperInfoAnswer(const std::string& mediaBase) {
    // The eu name is escaped twice: one round of unescaping still leaves entities, and only a
    // second gives the angle brackets. The us box address has leading blanks and no scheme, and it
    // does not start with mediaBase.
    return R"J({"response":{"ssuser":{"requeststoday":"100","maxrequestsperday":"20000"},
  "jeu":{"jeuid":"2421","systemeid":4,
    "noms":{"nom_jp":"Super Mario Kart","nom_eu":"Super Mario Kart &amp;lt;EU&amp;gt;","nom_wor":"Super Mario Kart"},
    "medias":{
      "media_boxs":{"media_boxs2d":{"media_box2d_eu":")J" + mediaBase + R"J(/medias/4/2421/box2d_eu.png",
                                      "media_box2d_us":"  //screenscraper.fr/medias/4/2421/box2d_us.png"}},
      "media_wheels":{"media_wheel_jp":")J" + mediaBase + R"J(/medias/4/2421/wheel_jp.png"},
      "media_video":")J" + mediaBase + R"J(/medias/4/2421/video.mp4"}}}})J";
}

std::string screenScraperCountsAnswer(const std::string& today, const std::string& max, const std::string& koToday,
                                      const std::string& koMax) {
    // The arguments go in without added quotes, so 20000 becomes a JSON number and a quoted
    // "20000" a JSON text; an empty argument would make the answer invalid JSON.
    return R"J({"response":{"ssuser":{"requeststoday":)J" + today + R"J(,"maxrequestsperday":)J" + max +
           R"J(,"requestskotoday":)J" + koToday + R"J(,"maxrequestskoperday":)J" + koMax + R"J(},
  "jeux":[{"id":"1","systeme":{"id":"1"},"noms":[{"region":"wor","text":"Sonic the Hedgehog"}]}]}})J";
}

std::vector<std::string> screenScraperAnswerSamples() {
    const std::string base = "https://neoclone.screenscraper.fr";
    return {screenScraperSearchAnswer(base), screenScraperInfoAnswer(base),
            screenScraperCountsAnswer("\"20000\"", "20000", "3", "\"3\"")};
}

}  // namespace qn::test
