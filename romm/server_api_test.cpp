/*
 * Checks the client against a fake HTTP server and the JSON readers against literal values. The
 * fixture tests store an address and login, shape what the fake server answers, run a call, and
 * then compare the result, the shared connection state or the requests the server recorded. The
 * plain tests call readPlatforms and readRomPage directly and need no server. Settings and
 * connection state outlive a single call, so a loop over several cases sets up its own server,
 * state or platform id for each round.
 */
#include "romm/server_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/settings.h"
#include "romm/connection.h"
#include "romm/romm_state.h"
#include "romm/test_support/romm_test_fixture.h"

namespace qn::romm {
namespace {

using Fake = test::FakeRommServer;
using json = nlohmann::json;

using test::rommErrorOf;

// Ids run up from firstId while the names count from 0, so by default id 1 is "Game 0.sfc". The
// ids must differ within a list, because fetchRoms takes a full later page without new ids for a
// repeat.
std::vector<json> numberedRoms(int count, int platformId, int firstId = 1) {
    std::vector<json> roms;
    for (int i = 0; i < count; ++i) roms.push_back(Fake::rom(firstId + i, "Game " + std::to_string(i) + ".sfc", platformId));
    return roms;
}

using RommServer = test::RommFixture;

TEST_F(RommServer, ConnectStoresTrimmedSettingsTestsAndListsPlatformsInNaturalOrder) {
    // Sent out of order and in mixed case. A plain byte comparison would put "Game Boy 10" before
    // "game boy 9", both for the capital G and for 1 sorting before 9, so the expected order below
    // needs the natural one.
    server.setPlatforms(json::array({Fake::platform(3, "Game Boy 10", "gb10"), Fake::platform(2, "game boy 9", "gb9"),
                                     Fake::platform(1, "Atari", "atari")}));
    std::string why;
    // The blanks around the address and the user name are trimmed off, but the slash at the end
    // stays in the stored setting. It is dropped only when the address is normalised for use.
    EXPECT_TRUE(connect("  " + server.url() + "/ ", " " + server.user() + " ", server.secret(), why)) << why;
    EXPECT_EQ(serverUrl(), server.url() + "/");
    EXPECT_EQ(username(), server.user());
    EXPECT_EQ(password(), server.secret());
    EXPECT_TRUE(isConnected());
    EXPECT_EQ(serverVersion(), "3.7.1");
    std::vector<std::string> names;
    for (const Platform& p : platforms()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Atari", "game boy 9", "Game Boy 10"}));

    const auto seen = server.requests();
    // Exactly two requests, heartbeat first: connect makes none of its own beyond those of
    // refresh.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/api/heartbeat");
    EXPECT_EQ(seen[1].path, "/api/platforms");
    for (const auto& request : seen) {
        // HTTP Basic sends the Base64 form of user:password, so this also shows that the trimmed
        // user name is the one in use.
        EXPECT_EQ(request.header("Authorization"), "Basic " + base64Encode(server.user() + ":" + server.secret()));
        EXPECT_EQ(request.header("Accept"), "application/json");
    }
}

TEST_F(RommServer, ConnectWithoutPasswordKeepsTheStoredOne) {
    std::string why;
    // The password goes into the keyring first. connect with an empty one skips the write, and the
    // requests then sign in with what is stored here.
    ASSERT_TRUE(credentials::write("romm", "password", server.secret(), why)) << why;
    EXPECT_TRUE(connect(server.url(), server.user(), "", why)) << why;
    EXPECT_EQ(password(), server.secret());
    EXPECT_TRUE(isConnected());
}

TEST_F(RommServer, FailuresBecomeMessagesAndDisconnect) {
    struct Case {
        const char* name;
        std::function<void(Fake&)> setUp;
        std::string secret;
        std::string expected;
    };
    const std::string unreadable = "ROMM response could not be read. Check the server address.";
    // Each row spoils one thing and leaves the rest of the fake server working. An empty secret
    // means the server's right password, so only the first row fails at the login itself. Rows
    // that spoil /api/platforms get past the heartbeat first, which covers a failure at the second
    // request as well.
    const Case cases[] = {
        {"wrong password", [](Fake&) {}, "wrong", "ROMM rejected the username or password."},
        {"forbidden", [](Fake& f) { f.reply("/api/platforms", 403, "{}"); }, "", "ROMM rejected the username or password."},
        // A redirect the client refuses to follow (to another scheme) reaches the check as itself.
        {"refused redirect",
         [](Fake& f) { f.reply("/api/heartbeat", 302, "", "text/plain", {{"Location", "file:///etc/passwd"}}); }, "",
         "ROMM HTTP 302"},
        {"server error", [](Fake& f) { f.reply("/api/heartbeat", 500, "oops", "text/plain"); }, "", "ROMM HTTP 500"},
        {"login page", [](Fake& f) { f.reply("/api/heartbeat", 200, "<html>sign in</html>", "text/html"); }, "",
         unreadable},
        {"platforms not a list", [](Fake& f) { f.setPlatforms({{"items", json::array()}}); }, "", unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for every row, so a reply replaced by one case cannot reach the next.
        test::FakeRommServer fake;
        c.setUp(fake);
        // Starts out connected with one platform; without this the checks for a disconnected state
        // and an empty list could hold before connect had done anything.
        state::setConnected({Platform{1, "Old", "old", 0}}, "1.0");
        std::string why;
        EXPECT_FALSE(connect(fake.url(), fake.user(), c.secret.empty() ? fake.secret() : c.secret, why));
        EXPECT_EQ(why, c.expected);
        EXPECT_FALSE(isConnected());
        EXPECT_TRUE(platforms().empty());
        EXPECT_EQ(serverVersion(), "1.0");  // a failure keeps the last version
        // The settings were stored before the test, so they stay.
        EXPECT_EQ(serverUrl(), fake.url());
    }
}

TEST_F(RommServer, NoReplyNamesTheTransportError) {
    signIn();
    // Stopped only after signing in, so the settings still name an address, but nothing answers
    // there any more.
    server.stop();
    std::string error;
    EXPECT_FALSE(refresh(error));
    // rfind with position 0 tests for a prefix. The text behind it comes from the transport and
    // may differ, so the next check only asks for more than the 6 characters of "ROMM: ".
    EXPECT_EQ(error.rfind("ROMM: ", 0), 0u) << error;
    EXPECT_GT(error.size(), 6u);
    EXPECT_FALSE(isConnected());
}

TEST_F(RommServer, HeartbeatWithoutAVersionStillConnects) {
    signIn();
    // In turn: no SYSTEM, a numeric version, SYSTEM as text, an array instead of an object, and
    // one proper version. None of the first four is an error, because refresh needs only JSON that
    // parses and leaves the version empty.
    for (const json& heartbeat : {json::object(), json{{"SYSTEM", {{"VERSION", 3}}}}, json{{"SYSTEM", "3.0"}},
                                  json::array({1}), json{{"SYSTEM", {{"VERSION", "4.0.1"}}}}}) {
        server.setHeartbeat(heartbeat);
        state::forget();
        std::string why;
        EXPECT_TRUE(refresh(why)) << heartbeat << why;
        EXPECT_TRUE(isConnected());
        // dump() writes compact JSON, so the literal must match it without spaces. Only the last
        // heartbeat does; the others expect an empty version.
        EXPECT_EQ(serverVersion(), heartbeat.dump() == R"({"SYSTEM":{"VERSION":"4.0.1"}})" ? "4.0.1" : "") << heartbeat;
    }
}

TEST(RommPlatforms, ReadNamesAndSlugsWithTheirFallbacks) {
    // The first four entries have an integer id and are kept. The other five are dropped without
    // an error: no id, an id as text, 9.0, which is a float even though it is whole, and two
    // entries that are not objects.
    const json answer = json::parse(R"([
        {"id": 12},
        {"id": 5, "name": "Nintendo 64", "slug": "n64"},
        {"id": 6, "custom_name": "", "display_name": "Super Famicom", "name": "SNES", "fs_slug": "sfc", "slug": "snes",
         "rom_count": 40},
        {"id": 7, "custom_name": "My Arcade", "display_name": "Arcade", "fs_slug": "", "slug": "", "rom_count": 2.5},
        {"name": "no id"}, {"id": "8", "name": "text id"}, {"id": 9.0, "name": "float id"}, "junk", null
    ])");
    // Listed in name order, not in the order of the answer. An empty string counts as missing, so
    // platform 6 skips its custom_name and platform 7 falls back to its id as the slug. A
    // rom_count of 2.5 is no integer and becomes 0.
    const std::vector<Platform> expected = {{7, "My Arcade", "7", 0},
                                            {5, "Nintendo 64", "n64", 0},
                                            {12, "Platform 12", "12", 0},
                                            {6, "Super Famicom", "sfc", 40}};
    EXPECT_EQ(readPlatforms(answer), expected);
}

TEST(RommRoms, ReadFieldsWithTheirFallbacksAndKeepOnlyWebCovers) {
    const std::string base = "http://romm.local:8080";
    struct Case {
        json item;
        std::optional<Rom> expected;
    };
    // Rom is filled by position, so a member added to or moved in that struct has to be followed
    // here and in the rows below.
    auto rom = [](int id, std::string name, std::string file, std::string noTags, std::string path, std::string cover,
                  std::string slug, bool multi, std::optional<int32_t> platform) {
        return Rom{id, name, file, noTags, path, cover, slug, multi, platform};
    };
    // The rows go from the bare minimum to competing fields. In row 3 full_path beats fs_path and
    // an explicit false beats multi; in row 5 a refused url_cover is not replaced by the usable
    // path. In row 7 the platform id is one above the int32 maximum, so it reads as absent while
    // the ROM itself stays. The last four have no integer id or no usable file name.
    const Case cases[] = {
        {{{"id", 1}, {"fs_name", "Zelda (USA).sfc"}},
         rom(1, "Zelda (USA).sfc", "Zelda (USA).sfc", "Zelda (USA).sfc", "Zelda (USA).sfc", "", "romm", false, {})},
        {{{"id", 2}, {"fs_name", "Zelda.sfc"}, {"fs_name_no_tags", "Zelda"}, {"fs_path", "snes/roms"},
          {"url_cover", "//cdn.example/z.png"}, {"platform_slug", "snes"}, {"has_multiple_files", nullptr},
          {"multi", true}, {"platform_id", 4}},
         rom(2, "Zelda", "Zelda.sfc", "Zelda", "snes/roms/Zelda.sfc", "https://cdn.example/z.png", "snes", true, 4)},
        {{{"id", 3}, {"fs_name", "F"}, {"name", "Fzero"}, {"full_path", "a/F"}, {"fs_path", "b"},
          {"path_cover_large", "roms/3/cover.png"}, {"platform_fs_slug", "sfc"}, {"platform_slug", "snes"},
          {"has_multiple_files", false}, {"multi", true}},
         rom(3, "Fzero", "F", "F", "a/F", base + "/assets/romm/resources/roms/3/cover.png", "sfc", false, {})},
        {{{"id", 4}, {"fs_name", "G"}, {"path_cover_large", "/assets/g.png"}},
         rom(4, "G", "G", "G", "G", base + "/assets/g.png", "romm", false, {})},
        {{{"id", 5}, {"fs_name", "H"}, {"url_cover", "javascript:alert(1)"}, {"path_cover_large", "/x.png"}},
         rom(5, "H", "H", "H", "H", "", "romm", false, {})},
        {{{"id", 6}, {"fs_name", "I"}, {"url_cover", "file:///etc/passwd"}}, rom(6, "I", "I", "I", "I", "", "romm", false, {})},
        {{{"id", 7}, {"fs_name", "J"}, {"url_cover", "HTTPS://cdn/j.png"}, {"platform_id", 2147483648}},
         rom(7, "J", "J", "J", "J", "HTTPS://cdn/j.png", "romm", false, {})},
        {{{"id", 8}, {"fs_name", ""}}, std::nullopt},
        {{{"id", 9.0}, {"fs_name", "K"}}, std::nullopt},
        {{{"fs_name", "L"}}, std::nullopt},
        {{{"id", 10}, {"fs_name", 5}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Read as a bare array for platform 4. Row 2 names that platform and the other readable
        // rows name none, so the platform filter removes nothing and a missing ROM can only mean
        // an unreadable item.
        const RomPage page = readRomPage(json::array({c.item}), 4, base);
        EXPECT_EQ(page.count, 1u);
        if (c.expected) {
            ASSERT_EQ(page.roms.size(), 1u) << c.item;
            EXPECT_EQ(page.roms[0], *c.expected) << c.item;
        } else {
            EXPECT_TRUE(page.roms.empty()) << c.item;
        }
    }
}

TEST(RommRoms, PagesOfOtherShapes) {
    // Items as an object's members, a missing items member, items of another type.
    RomPage page = readRomPage(json{{"items", {{"a", Fake::rom(1, "A.sfc", 4)}, {"b", Fake::rom(2, "B.sfc", 5)}}},
                                    {"total", 9}},
                               4, "");
    // Iterating a JSON object visits its values, so members "a" and "b" are read like list entries
    // and their keys are ignored.
    EXPECT_EQ(page.count, 2u);
    ASSERT_EQ(page.roms.size(), 1u);  // the other platform's ROM is left out
    EXPECT_EQ(page.ids, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(page.total, 9);
    // Nine are announced and two were sent, yet the reader draws no conclusion from that: for an
    // object with readable items, ending the listing is left to fetchRoms.
    EXPECT_FALSE(page.last);

    page = readRomPage(json{{"total", 0}}, 4, "");
    EXPECT_EQ(page.count, 0u);
    // Items of an unusable type end the listing quietly, whereas an answer that is itself neither
    // object nor array throws, as the last check shows.
    page = readRomPage(json{{"items", "none"}}, 4, "");
    EXPECT_TRUE(page.last);
    EXPECT_TRUE(page.roms.empty());
    EXPECT_EQ(rommErrorOf([] { readRomPage(json("text"), 4, ""); }),
              "ROMM response could not be read. Check the server address.");
}

TEST_F(RommServer, ListsRomsPageByPage) {
    signIn();
    struct Case {
        const char* name;
        int roms;
        Fake::PageShape shape;
        std::vector<std::string> offsets;  // of the requests made
        std::size_t listed;
    };
    // These rows pin down each way a listing ends. 999 items are a short page; 1000 with a total
    // stop on the total; 1000 without one need a second, empty page to find the end. 2500 come as
    // 1000, 1000 and 500. A bare array counts as the final page, so 1000 of its 1500 ROMs are
    // listed after one request.
    const Case cases[] = {
        {"999 items", 999, Fake::PageShape::ItemsAndTotal, {"0"}, 999},
        {"1000 items, total 1000", 1000, Fake::PageShape::ItemsAndTotal, {"0"}, 1000},
        {"1000 items, no total", 1000, Fake::PageShape::ItemsOnly, {"0", "1000"}, 1000},
        {"2500 items", 2500, Fake::PageShape::ItemsAndTotal, {"0", "1000", "2000"}, 2500},
        {"bare array", 1500, Fake::PageShape::BareArray, {"0"}, 1000},
        {"nothing", 0, Fake::PageShape::ItemsAndTotal, {"0"}, 0},
    };
    int platformId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own platform id, 11 to 16, which keeps its ROMs apart from those
        // stored for earlier cases.
        ++platformId;
        server.setRoms(platformId, numberedRoms(c.roms, platformId));
        server.setPageShape(c.shape);
        // The server's record of requests keeps growing over the loop, so this marks where the
        // requests of the current case begin.
        const std::size_t before = server.requestsTo("/api/roms").size();
        EXPECT_EQ(fetchRoms(platformId).size(), c.listed);
        const auto seen = server.requestsTo("/api/roms");
        std::vector<std::string> offsets;
        for (std::size_t i = before; i < seen.size(); ++i) {
            offsets.push_back(seen[i].param("offset"));
            EXPECT_EQ(seen[i].param("platform_ids"), std::to_string(platformId));
            EXPECT_EQ(seen[i].param("platform_id"), std::to_string(platformId));
            EXPECT_EQ(seen[i].param("limit"), "1000");
            EXPECT_EQ(seen[i].param("with_char_index"), "false");
            EXPECT_EQ(seen[i].param("with_filter_values"), "false");
            EXPECT_EQ(seen[i].param("with_rom_id_index"), "false");
        }
        EXPECT_EQ(offsets, c.offsets);
    }
}

TEST_F(RommServer, RomsOfAnotherPlatformAreLeftOut) {
    signIn();
    std::vector<json> roms = numberedRoms(3, 4);
    // Id 2 now names platform 5 and is dropped, although the server listed it under 4. Id 3 names
    // no platform at all and is kept, since nothing contradicts the request.
    roms[1]["platform_id"] = 5;
    roms[2].erase("platform_id");
    server.setRoms(4, roms);
    std::vector<int32_t> ids;
    for (const Rom& rom : fetchRoms(4)) ids.push_back(rom.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
}

TEST_F(RommServer, AServerThatIgnoresTheOffsetFailsInsteadOfLoopingForever) {
    signIn();
    server.setRoms(4, numberedRoms(1000, 4));
    // Without a total and with full pages, nothing but the repeated ids can end this listing. Page
    // one brings 1000 new ids, page two none, so it fails after two requests.
    server.setPageShape(Fake::PageShape::ItemsOnly);
    server.ignoreOffset(true);
    EXPECT_EQ(rommErrorOf([] { fetchRoms(4); }), "ROMM kept sending the same ROMs; the list could not be read.");
    EXPECT_EQ(server.requestsTo("/api/roms").size(), 2u);

    // New ids on every page, but without end: stopped at the page limit.
    int next = 0;
    // The counter is captured by reference and so lives on across requests: page one has ids 1 to
    // 1000, page two 1001 to 2000, and no page ever looks like a repeat.
    server.route("/api/roms", [&next](const httplib::Request&, httplib::Response& res) {
        std::string body = R"({"items":[)";
        // Builds the array by hand, with a comma before every entry but the first. The entries
        // carry no platform_id, so the platform filter lets them through.
        for (int i = 0; i < 1000; ++i) body += (i ? R"(,{"id":)" : R"({"id":)") + std::to_string(++next) + R"(,"fs_name":"G"})";
        res.set_content(body + "]}", "application/json");
    });
    EXPECT_EQ(rommErrorOf([] { fetchRoms(4); }), "ROMM kept sending the same ROMs; the list could not be read.");
    // The limit is checked before a request is sent, so 999 pages were served and the thousandth
    // was never asked for.
    EXPECT_EQ(next, 999 * 1000);
}

TEST_F(RommServer, AFailedLaterPageLosesTheWholeListing) {
    signIn();
    server.setRoms(4, numberedRoms(1500, 4));
    // The first page is full and announces 1500, which forces a second request at offset 1000, and
    // that one fails. The error leaves fetchRoms as an exception, so the caller gets none of the
    // 1000 ROMs already read.
    server.route("/api/roms", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("offset") != "0") {
            res.status = 502;
            return;
        }
        json items = json::array();
        for (int i = 0; i < 1000; ++i) items.push_back(Fake::rom(i + 1, "G.sfc", 4));
        res.set_content(json{{"items", items}, {"total", 1500}}.dump(), "application/json");
    });
    EXPECT_EQ(rommErrorOf([] { fetchRoms(4); }), "ROMM HTTP 502");
}

TEST_F(RommServer, RomPageUrlUsesTheNormalisedAddress) {
    Settings::instance().set("ROMM.ServerURL", " romm.local:8080// ");
    EXPECT_EQ(romPageUrl(42), "http://romm.local:8080/rom/42");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace qn::romm
