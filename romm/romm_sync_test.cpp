// The sync against the loopback stand-in server, on a real store file and the session keyring.
#include "romm/romm_sync.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "emulators/blocked_games.h"
#include "foundation/settings.h"
#include "library/model/test_support/seed.h"
#include "romm/connection.h"
#include "romm/platform_links.h"
#include "romm/romm_state.h"
#include "romm/test_support/romm_test_fixture.h"

namespace qn::romm {
namespace {

using Fake = test::FakeRommServer;
using json = nlohmann::json;

// A ROM record with its platform's folder slug set. The slug shows up in the path of an added row,
// as in /ROMM/snes/Zelda (USA).sfc.
json romJson(int id, const std::string& fileName, int platformId, const std::string& slug = "snes") {
    json rom = Fake::rom(id, fileName, platformId);
    rom["platform_fs_slug"] = slug;
    return rom;
}

// Signs in and offers three platforms before each test. No platform is linked yet, so a test that
// wants something synced adds its own emulators, links and ROM lists.
class RommSync : public test::RommFixture {
protected:
    void SetUp() override {
        RommFixture::SetUp();
        signIn();
        server.setPlatforms(json::array({Fake::platform(1, "SNES", "snes"), Fake::platform(2, "Super Famicom", "sfc"),
                                         Fake::platform(3, "NES", "nes")}));
    }

    // Rows added by a sync get ids the tests cannot know in advance, so they are looked up by
    // path. The empty result for an unknown path also serves to assert that a row is absent.
    std::string gameIdAt(const std::string& romPath) {
        for (const Game& g : store.games) {
            if (g.romPath == romPath) return g.id;
        }
        return {};
    }
};

TEST_F(RommSync, DoesNothingWithoutCredentials) {
    std::string why;
    // With the password gone, sync() returns at its hasCredentials() check, before it claims the
    // pass or sends a request. The link below gives it work it would otherwise do.
    credentials::write("romm", "password", std::nullopt, why);
    setLinkedEmulators(1, {"snes9x"});
    const SyncResult result = sync();
    EXPECT_EQ(summaryLines(result), std::vector<std::string>{});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(lastSyncText(), "");
}

// Both emulators are in link group g1, so platforms 1 and 2 form one unit and their ROMs are
// applied together. ROM 101 is in both lists; links are walked by platform id and the first
// emplace wins, so it belongs to snes9x. The three in RomM are Chrono Trigger, Fire Emblem and the
// added Zelda, while notes.txt is the ignored one.
TEST_F(RommSync, ALinkGroupIsOneUnitAndARomListedTwiceCountsOnce) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc, smc",
                               .screenScraperSystemId = 4, .linkGroupIDString = "g1"});
    // The leading dot has to be dropped when the list is read: Fire Emblem is judged by this
    // emulator's extensions, and the filter compares them without a dot.
    test::seed(store, Emulator{.id = "bsnes", .name = "bsnes", .supportedFileTypesCSV = ".sfc",
                               .screenScraperSystemId = 4, .linkGroupIDString = "g1"});
    setLinkedEmulators(1, {"snes9x"});
    setLinkedEmulators(2, {"bsnes"});
    server.setRoms(1, {romJson(100, "Chrono Trigger (USA).sfc", 1), romJson(101, "Zelda (USA).sfc", 1)});
    server.setRoms(2, {romJson(101, "Zelda (USA).sfc", 2, "sfc"), romJson(200, "Fire Emblem (Japan).sfc", 2, "sfc"),
                       romJson(201, "notes.txt", 2, "sfc")});
    test::seedLast(store, {.id = "ct", .romPath = "/games/snes/Chrono Trigger.sfc", .emulatorIDString = "snes9x"});
    test::seedLast(store, {.id = "fe", .romPath = "/games/sfc/Fire Emblem.sfc", .emulatorIDString = "bsnes"});
    test::seedLast(store, {.id = "unknown", .romPath = "/games/sfc/Unknown Game.sfc", .emulatorIDString = "bsnes"});
    setAddGamesNotOnPC(true);

    const SyncResult result = sync();
    EXPECT_EQ(result.inRomm, 3);  // two local games and one added row
    EXPECT_EQ(result.missing, 1);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.ignored, 1);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(game("ct")->rommRomID, 100);
    EXPECT_EQ(game("ct")->rommStatus, "in_romm");
    EXPECT_EQ(game("ct")->rommPath, "roms/Chrono Trigger (USA).sfc");
    EXPECT_EQ(game("ct")->rommFileName, "Chrono Trigger (USA).sfc");
    EXPECT_EQ(game("ct")->rommHasMultipleFiles, false);
    EXPECT_EQ(game("fe")->rommRomID, 200);  // a ROM of the other platform of the group
    EXPECT_EQ(game("unknown")->rommStatus, "missing");
    // Zelda is on both platforms: one row, from the platform with the lower id.
    const std::optional<Game> zelda = game(gameIdAt("/ROMM/snes/Zelda (USA).sfc"));
    ASSERT_TRUE(zelda);
    EXPECT_EQ(zelda->emulatorIDString, "snes9x");
    EXPECT_EQ(zelda->title, "Zelda (USA)");
    EXPECT_EQ(zelda->rommImported, true);
    EXPECT_TRUE(zelda->isRommPlaceholder());
    EXPECT_EQ(gameIdAt("/ROMM/sfc/Zelda (USA).sfc"), "");
    EXPECT_TRUE(isConnected());
    EXPECT_EQ(platforms().size(), 3u);
    // Only the clock is matched loosely. The rest is summaryLines() joined with a full stop and a
    // space, in its fixed order.
    EXPECT_TRUE(std::regex_match(lastSyncText(),
                                 std::regex("Last sync [0-2][0-9]:[0-5][0-9]: ROMM: 3 in ROMM, 1 missing\\. Added 1 "
                                            "game\\(s\\) not on this PC\\. Ignored 1 hidden or non-game file\\(s\\) in ROMM")))
        << lastSyncText();
}

TEST_F(RommSync, LinksToMissingPlatformsGoAndLinksToDeletedEmulatorsStay) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    // Three kinds of link: platform 1 exists but its emulator does not, platform 3 is sound on
    // both sides, and the server does not offer platform 9. liveLinks() drops only the last;
    // buildUnits() skips the first without touching the saved link.
    Settings::instance().set("ROMM.PlatformLinks", {{"1", "ghost"}, {"3", "snes9x"}, {"9", "snes9x"}});
    const SyncResult result = sync();
    EXPECT_EQ(platformLinks(), (std::map<int32_t, std::string>{{1, "ghost"}, {3, "snes9x"}}));
    const auto listed = server.requestsTo("/api/roms");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].param("platform_id"), "3");
    // Dropping a link is not counted in the result, so the account still says that nothing
    // changed.
    EXPECT_TRUE(std::regex_match(lastSyncText(), std::regex("Last sync ..:..: nothing changed"))) << lastSyncText();
}

TEST_F(RommSync, UnlinkingClearsMarksAndRemovesServerOnlyRowsAtTheNextSync) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    setAddGamesNotOnPC(true);
    server.setRoms(1, {romJson(100, "Chrono Trigger (USA).sfc", 1), romJson(101, "Zelda (USA).sfc", 1),
                       romJson(102, "Earthbound (USA).sfc", 1)});
    test::seedLast(store, {.id = "ct", .romPath = "/games/snes/Chrono Trigger.sfc", .emulatorIDString = "snes9x"});
    // The file really exists, which is what keeps this row later: cleanUp() deletes an imported
    // row only when its path is virtual or leads to no file.
    const std::string downloaded = dir.file("roms/Earthbound (USA).sfc");
    test::writeTestFile(downloaded, "rom");
    test::seedLast(store, {.id = "eb", .title = "Earthbound", .romPath = downloaded, .emulatorIDString = "snes9x",
                           .rommRomID = 102, .rommImported = true});
    SyncResult result = sync();
    ASSERT_EQ(result.added, 1);
    EXPECT_EQ(game("eb")->rommStatus, "in_romm");
    EXPECT_EQ(game("eb")->title, "Earthbound (USA)");  // a refreshed row takes the server's title

    // Without a link there is no unit and allLinked stays empty, so all three games are left to
    // cleanUp(): the Zelda row is deleted, the other two are rewritten without their marks.
    setLinkedEmulators(1, {});
    result = sync();
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(gameIdAt("/ROMM/snes/Zelda (USA).sfc"), "");
    EXPECT_EQ(game("ct")->rommStatus, "");
    EXPECT_EQ(game("ct")->rommRomID, std::nullopt);
    EXPECT_EQ(game("ct")->rommPath, "");
    ASSERT_TRUE(game("eb"));  // downloaded: it stays, without its marks
    EXPECT_EQ(game("eb")->rommStatus, "");
    EXPECT_EQ(game("eb")->rommHasMultipleFiles, std::nullopt);
    // clearRommFields() does not touch this flag; clearSync() resets it separately.
    EXPECT_EQ(game("eb")->rommImported, true);
}

// Platforms 1 and 2 share a unit through group g1, and platform 2 fails. syncUnit() still lists
// platform 1, but returns before applyRomList(), so neither game of the group changes. The unit of
// platform 3 goes through as usual.
TEST_F(RommSync, AFailingPlatformLeavesItsWholeUnitUntouched) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc",
                               .screenScraperSystemId = 4, .linkGroupIDString = "g1"});
    test::seed(store, Emulator{.id = "bsnes", .name = "bsnes", .supportedFileTypesCSV = "sfc",
                               .screenScraperSystemId = 4, .linkGroupIDString = "g1"});
    test::seed(store, Emulator{.id = "mesen", .name = "mesen", .supportedFileTypesCSV = "nes"});
    setLinkedEmulators(1, {"snes9x"});
    setLinkedEmulators(2, {"bsnes"});
    setLinkedEmulators(3, {"mesen"});
    // Answers by platform: 2 gets an error, 1 a game and a hidden file, and the remaining platform
    // 3 gets Metroid.
    server.route("/api/roms", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("platform_id") == "2") {
            res.status = 500;
            return;
        }
        json items = json::array();
        for (const json& rom : req.get_param_value("platform_id") == "1"
                                   ? std::vector<json>{romJson(100, "Chrono Trigger (USA).sfc", 1),
                                                       romJson(101, ".hidden.sfc", 1)}
                                   : std::vector<json>{romJson(300, "Metroid (USA).nes", 3, "nes")}) {
            items.push_back(rom);
        }
        res.set_content(json{{"items", items}, {"total", items.size()}}.dump(), "application/json");
    });
    // ROM 77 is in no list, so applying the half-read unit would mark this game as missing.
    // cleanUp() spares it too, because sync() adds a unit's emulators to allLinked before it knows
    // whether the listing works.
    test::seedLast(store, {.id = "old", .romPath = "/games/sfc/Old Game.sfc", .emulatorIDString = "bsnes",
                           .rommStatus = "in_romm", .rommRomID = 77});
    test::seedLast(store, {.id = "ct", .romPath = "/games/snes/Chrono Trigger.sfc", .emulatorIDString = "snes9x"});
    test::seedLast(store, {.id = "metroid", .romPath = "/games/nes/Metroid.nes", .emulatorIDString = "mesen"});

    const SyncResult result = sync();
    EXPECT_EQ(result.messages, std::vector<std::string>{"ROMM Super Famicom: ROMM HTTP 500"});
    EXPECT_EQ(result.ignored, 1);  // counted for the platform that listed
    EXPECT_EQ(result.inRomm, 1);   // only the other unit
    EXPECT_EQ(result.missing, 0);
    EXPECT_EQ(game("old")->rommStatus, "in_romm");
    EXPECT_EQ(game("old")->rommRomID, 77);
    // Its ROM 100 was listed, yet the game stays unmarked because the other platform of the unit
    // failed.
    EXPECT_EQ(game("ct")->rommStatus, "");
    EXPECT_EQ(game("metroid")->rommRomID, 300);
}

TEST_F(RommSync, AddingServerGamesFollowsTheOptionAndTheBlockedList) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc",
                               .screenScraperSystemId = 4});
    setLinkedEmulators(1, {"snes9x"});
    json ff = romJson(10, "Final Fantasy VI (Disc 2).sfc", 1);
    // The server's display name lacks the disc, but the row's title below must keep it, or two
    // discs of one game would look alike.
    ff["name"] = "Final Fantasy VI";
    ff["url_cover"] = "https://covers.example/ff.png";
    json multi = romJson(11, "Tales of Phantasia", 1);
    // Its name has no extension, so as a single file it would be ignored for an emulator that
    // opens only sfc; the flag lets it through.
    multi["has_multiple_files"] = true;
    server.setRoms(1, {ff, multi, romJson(12, "Blocked Game.sfc", 1)});
    // Blocks ROM 12 before it has ever been a row, by the path such a row would get and by
    // rommGamePath(12).
    blockGame("/ROMM/snes/Blocked Game.sfc", "Blocked Game", "", rommGamePath(12));

    SyncResult result = sync();  // the option is off
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(store.games.size(), 0u);

    setAddGamesNotOnPC(true);
    result = sync();
    EXPECT_EQ(result.added, 2);
    // An added row counts twice: once as added and once as being in RomM.
    EXPECT_EQ(result.inRomm, 2);
    EXPECT_EQ(result.skippedBlocked, 1);
    const std::optional<Game> added = game(gameIdAt("/ROMM/snes/Final Fantasy VI (Disc 2).sfc"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title, "Final Fantasy VI (Disc 2)");
    EXPECT_EQ(added->coverImageURLString, "https://covers.example/ff.png");
    EXPECT_EQ(added->coverImageOptions, std::vector<std::string>{"https://covers.example/ff.png"});
    EXPECT_TRUE(added->metadataLastFetchAt);
    EXPECT_EQ(added->platformHint, "Super Nintendo");
    EXPECT_GT(added->dateAdded, 0);
    EXPECT_FALSE(added->id.empty());
    const std::optional<Game> tales = game(gameIdAt("/ROMM/snes/Tales of Phantasia"));
    ASSERT_TRUE(tales);
    EXPECT_EQ(tales->rommHasMultipleFiles, true);
    // Unlike Final Fantasy above, whose record names a cover, this row gets no fetch time.
    EXPECT_FALSE(tales->metadataLastFetchAt);
    EXPECT_EQ(gameIdAt("/ROMM/snes/Blocked Game.sfc"), "");

    // Switched off again: the rows without a file go, none comes.
    setAddGamesNotOnPC(false);
    // The ROMs are still listed and the emulator is still linked, so cleanUp() would keep both
    // rows; they are removed while the unit is applied.
    result = sync();
    EXPECT_EQ(result.removed, 2);
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(store.games.size(), 0u);
}

TEST_F(RommSync, ADownloadedRowIsRefreshedAndBecomesOrdinaryWhenItsRomGoes) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    const std::string file = dir.file("roms/ff.sfc");
    test::writeTestFile(file, "rom");
    // An imported row with a real file behind it: a sync may refresh it, but must not delete it
    // when its ROM leaves the server.
    test::seedLast(store, {.id = "ff", .title = "old title", .romPath = file, .emulatorIDString = "snes9x",
                           .rommRomID = 10, .rommImported = true});
    json ff = romJson(10, "Final Fantasy VI (USA).sfc", 1);
    server.setRoms(1, {ff});

    SyncResult result = sync();
    EXPECT_EQ(result.inRomm, 1);
    EXPECT_EQ(game("ff")->title, "Final Fantasy VI (USA)");
    EXPECT_EQ(game("ff")->rommStatus, "in_romm");

    // An empty ROM list is a successful answer, unlike a failed request, so the unit is applied
    // and the ROM counts as gone.
    server.setRoms(1, {});
    result = sync();
    EXPECT_EQ(result.removed, 0);
    // Set to false rather than unset, so the row is no longer treated as imported, and clearSync()
    // still recognises it as touched by RomM.
    EXPECT_EQ(game("ff")->rommImported, false);
    EXPECT_EQ(game("ff")->rommStatus, "missing");
    EXPECT_EQ(game("ff")->rommRomID, std::nullopt);

    // From now on an ordinary game of its emulator.
    server.setRoms(1, {ff});
    // The stored ROM id was cleared by the pass before, so it cannot be what brings about this
    // match.
    result = sync();
    EXPECT_EQ(result.inRomm, 1);
    EXPECT_EQ(game("ff")->rommRomID, 10);
    EXPECT_EQ(game("ff")->title, "Final Fantasy VI (USA)");
}

TEST_F(RommSync, AServerOnlyRowGoesWhenALocalGameMatchesItsRom) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    setAddGamesNotOnPC(true);
    server.setRoms(1, {romJson(10, "Zelda (USA).sfc", 1)});
    // The first pass creates the server-only row that the local copy, added next, has to replace.
    ASSERT_EQ(sync().added, 1);
    test::seedLast(store, {.id = "zelda", .romPath = "/games/snes/Zelda.sfc", .emulatorIDString = "snes9x"});
    const SyncResult result = sync();
    // One ROM never keeps two games: the local one takes the id, the row goes, and the total falls
    // from two to one.
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(store.games.size(), 1u);
    EXPECT_EQ(game("zelda")->rommRomID, 10);
}

// The emulator "other" is not linked, but two of its games lie in a folder of snes9x. Zelda there
// matches ROM 10 and is marked; Unknown does not match and is left without a "missing" mark; the
// Zelda outside the folders is not considered at all.
TEST_F(RommSync, GamesOfOtherEmulatorsInsideTheUnitsFoldersAreMatchedQuietly) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    test::seed(store, Emulator{.id = "other", .name = "other", .supportedFileTypesCSV = "sfc"});
    test::seedFolder(store, {.emulatorID = "snes9x", .folderPath = dir.file("snes")});
    test::seedFolder(store, {.emulatorID = "snes9x", .folderPath = dir.file("covers")});
    setLinkedEmulators(1, {"snes9x"});
    server.setRoms(1, {romJson(10, "Zelda (USA).sfc", 1)});
    test::seedLast(store, {.id = "zelda", .romPath = dir.file("snes/Zelda.sfc"), .emulatorIDString = "other",
                           .coverImageURLString = "/covers/mine.png"});
    test::seedLast(store, {.id = "nomatch", .romPath = dir.file("snes/Unknown.sfc"), .emulatorIDString = "other"});
    test::seedLast(store, {.id = "elsewhere", .romPath = dir.file("elsewhere/Zelda.sfc"), .emulatorIDString = "other"});
    setAddGamesNotOnPC(true);

    const SyncResult result = sync();
    // Nothing is reported although a game was marked: games of emulators outside the unit do not
    // enter the counts.
    EXPECT_EQ(summaryLines(result), std::vector<std::string>{});
    // Its id is in matchedGames, which cleanUp() checks besides the linked emulators.
    EXPECT_EQ(game("zelda")->rommStatus, "in_romm");  // kept by the clean-up although "other" is not linked
    EXPECT_EQ(game("zelda")->coverImageURLString, "/covers/mine.png");
    EXPECT_EQ(game("nomatch")->rommStatus, "");
    EXPECT_EQ(game("elsewhere")->rommStatus, "");
    EXPECT_EQ(store.games.size(), 3u);  // the claimed ROM gets no row of its own
}

TEST_F(RommSync, AMatchedGameWithoutACoverTakesTheRomsCover) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    json zelda = romJson(10, "Zelda (USA).sfc", 1);
    // A path relative to the server's resources; the client has to turn it into the full address
    // expected below.
    zelda["path_cover_large"] = "roms/10/big.png";
    server.setRoms(1, {zelda});
    // It has an option to choose from but no cover set, and that still counts as having none. The
    // ROM's cover goes to the front of the options and the old choice stays behind it.
    test::seedLast(store, {.id = "zelda", .romPath = "/games/snes/Zelda.sfc", .emulatorIDString = "snes9x",
                           .coverImageOptions = {"/old/choice.png"}});
    sync();
    const std::string cover = server.url() + "/assets/romm/resources/roms/10/big.png";
    EXPECT_EQ(game("zelda")->coverImageURLString, cover);
    EXPECT_EQ(game("zelda")->coverImageOptions, (std::vector<std::string>{cover, "/old/choice.png"}));
}

// The link says snes9x, the stored emulator Snes9x. Were the unit built from the link's text, the
// games written as Snes9x would fall outside it and cleanUp() would strip or delete them in the
// same pass.
TEST_F(RommSync, ALinkInAnotherLetterCaseChangesNothingOnTheNextSync) {
    test::seed(store, Emulator{.id = "Snes9x", .name = "Snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    setAddGamesNotOnPC(true);
    server.setRoms(1, {romJson(10, "Zelda (USA).sfc", 1), romJson(11, "Chrono Trigger (USA).sfc", 1)});
    test::seedLast(store, {.id = "ct", .romPath = "/games/snes/Chrono Trigger.sfc", .emulatorIDString = "Snes9x"});
    test::seedLast(store, {.id = "unknown", .romPath = "/games/snes/Unknown.sfc", .emulatorIDString = "Snes9x"});
    SyncResult result = sync();
    EXPECT_EQ(result.added, 1);
    const std::string rowId = gameIdAt("/ROMM/snes/Zelda (USA).sfc");
    EXPECT_EQ(game(rowId)->emulatorIDString, "Snes9x");

    // Taken after the first pass has settled everything, so whatever the second one writes shows
    // up as a difference. The unchanged row id below also rules out that the row was deleted and
    // added again.
    const uint64_t writes = store.changeCounter;
    result = sync();
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(result.inRomm, 2);
    EXPECT_EQ(result.missing, 1);
    EXPECT_EQ(store.changeCounter, writes);  // an unchanged library writes no row
    EXPECT_EQ(gameIdAt("/ROMM/snes/Zelda (USA).sfc"), rowId);
}

TEST_F(RommSync, AnEmptyPlatformListChangesNothing) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    server.setRoms(1, {romJson(10, "Zelda (USA).sfc", 1)});
    test::seedLast(store, {.id = "zelda", .romPath = "/games/snes/Zelda.sfc", .emulatorIDString = "snes9x"});
    // Marks the game first, so that there is a link and a mark to lose.
    sync();
    ASSERT_EQ(game("zelda")->rommStatus, "in_romm");

    // The request succeeds with an empty list. sync() returns before liveLinks(), which would
    // otherwise find no platform for the link and drop it.
    server.setPlatforms(json::array());
    const SyncResult result = sync();
    EXPECT_EQ(result.messages, std::vector<std::string>{"ROMM lists no platforms; nothing was changed."});
    EXPECT_EQ(platformLinks(), (std::map<int32_t, std::string>{{1, "snes9x"}}));
    EXPECT_EQ(game("zelda")->rommStatus, "in_romm");
    EXPECT_TRUE(std::regex_match(lastSyncText(), std::regex("Last sync ..:..: ROMM lists no platforms; nothing was changed\\.")))
        << lastSyncText();
}

TEST_F(RommSync, APlatformListThatFailsChangesNothing) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    // The server does not offer platform 9, so a pass that got its platform list would drop this
    // link. That it survives shows that the pass ended before liveLinks().
    setLinkedEmulators(9, {"snes9x"});
    state::setLastSyncText("Last sync 10:00: nothing changed");
    server.reply("/api/platforms", 503, "");
    const SyncResult result = sync();
    EXPECT_EQ(result.messages, std::vector<std::string>{"ROMM HTTP 503"});
    EXPECT_EQ(platformLinks(), (std::map<int32_t, std::string>{{9, "snes9x"}}));
    // A failed platform list returns before writeLastSyncText(), so the account of the previous
    // sync stays, unlike with an empty list.
    EXPECT_EQ(lastSyncText(), "Last sync 10:00: nothing changed");
    // The early return releases the claim through the destructor of SyncClaim; otherwise no later
    // sync could start.
    EXPECT_FALSE(isSyncRunning());
}

TEST_F(RommSync, ASecondSyncWhileOneRunsReturnsAtOnce) {
    test::seed(store, Emulator{.id = "snes9x", .name = "snes9x", .supportedFileTypesCSV = "sfc"});
    setLinkedEmulators(1, {"snes9x"});
    server.setRoms(1, {romJson(10, "Zelda (USA).sfc", 1)});
    test::seedLast(store, {.id = "zelda", .romPath = "/games/snes/Zelda.sfc", .emulatorIDString = "snes9x"});
    // A row clearSync() would delete, so finding it still there shows that the call did nothing
    // while the sync ran.
    test::seedLast(store, {.id = "row", .romPath = "/ROMM/snes/Gone.sfc", .emulatorIDString = "snes9x",
                           .rommImported = true});

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    // Holds the first sync in the middle of its pass: the hook reports through held that the ROM
    // request has come in, then waits for released. The platform request passes freely, so the
    // claim is certainly taken by then.
    server.setHook([&](const httplib::Request& req, httplib::Response&) {
        if (req.path != "/api/roms") return;
        std::unique_lock<std::mutex> lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    // Needs a thread of its own: a deferred call would start only at get(), and the wait for held
    // would never end.
    std::future<SyncResult> first = std::async(std::launch::async, [] { return sync(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    // The checks up to the release must not leave the test early, as an ASSERT would: the future's
    // destructor waits for the sync, which the hook would still be holding.
    EXPECT_TRUE(isSyncRunning());
    EXPECT_EQ(summaryLines(sync()), std::vector<std::string>{});
    EXPECT_EQ(clearSync(), 0);
    EXPECT_TRUE(game("row"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    const SyncResult result = first.get();
    EXPECT_EQ(result.inRomm, 1);
    EXPECT_EQ(result.removed, 1);
    EXPECT_FALSE(isSyncRunning());
    // One request in total, so the second sync() returned before it asked the server for anything.
    EXPECT_EQ(server.requestsTo("/api/platforms").size(), 1u);
}

TEST_F(RommSync, ClearSyncRemovesEveryTraceOfTheServer) {
    const std::string file = dir.file("roms/eb.sfc");
    test::writeTestFile(file, "rom");
    // The path begins as a virtual one but, with its dots resolved, names the existing file. It
    // must still count as a row without a file and be deleted.
    test::seedLast(store, {.id = "placeholder", .romPath = "/ROMM/snes/../.." + file, .emulatorIDString = "snes9x",
                           .rommStatus = "in_romm", .rommRomID = 1, .rommImported = true});
    // Carries no mark but the flag, and that is false; any value at all counts as a trace and is
    // reset.
    test::seedLast(store, {.id = "downloaded", .romPath = file, .emulatorIDString = "snes9x", .rommImported = false});
    test::seedLast(store, {.id = "synced", .romPath = "/games/snes/Zelda.sfc", .emulatorIDString = "snes9x",
                           .rommStatus = "missing", .rommHasMultipleFiles = false});
    test::seedLast(store, {.id = "untouched", .romPath = "/games/snes/Metroid.sfc", .emulatorIDString = "snes9x"});
    state::setLastSyncText("Last sync 10:00: nothing changed");

    // One row deleted and two games cleared; the untouched game has no RomM field and is not
    // counted.
    EXPECT_EQ(clearSync(), 3);
    EXPECT_FALSE(game("placeholder"));
    for (const char* id : {"downloaded", "synced"}) {
        const std::optional<Game> g = game(id);
        ASSERT_TRUE(g) << id;
        EXPECT_EQ(g->rommStatus, "") << id;
        EXPECT_EQ(g->rommRomID, std::nullopt) << id;
        EXPECT_EQ(g->rommImported, std::nullopt) << id;
        EXPECT_EQ(g->rommHasMultipleFiles, std::nullopt) << id;
    }
    EXPECT_EQ(lastSyncText(), "");
    EXPECT_EQ(clearSync(), 0);
}

TEST(RommSummary, OneLinePerNonZeroCountThenTheMessages) {
    SyncResult r;
    EXPECT_TRUE(summaryLines(r).empty());
    r.missing = 3;
    r.removed = 2;
    r.ignored = 1;
    r.messages = {"ROMM SNES: ROMM HTTP 500"};
    // The first line appears when the sum of both counts is above zero, here 0 + 3, so it may well
    // report 0 in RomM. Added and blocked are zero and leave no line.
    EXPECT_EQ(summaryLines(r), (std::vector<std::string>{"ROMM: 0 in ROMM, 3 missing",
                                                         "Removed 2 ROMM game(s) not on this PC",
                                                         "Ignored 1 hidden or non-game file(s) in ROMM",
                                                         "ROMM SNES: ROMM HTTP 500"}));
    r = SyncResult{};
    // Large counts are printed without a thousands separator.
    r.inRomm = 12000;
    r.added = 1;
    r.skippedBlocked = 4;
    EXPECT_EQ(summaryLines(r), (std::vector<std::string>{"ROMM: 12000 in ROMM, 0 missing",
                                                         "Added 1 game(s) not on this PC",
                                                         "Skipped 4 blocked ROMM game(s)"}));
}

}  // namespace
}  // namespace qn::romm
