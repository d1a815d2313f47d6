#include "library/model/rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "library/model/test_support/test_printers.h"

namespace qn {
namespace {

using json = nlohmann::json;

Emulator fullEmulator() {
    Emulator e;
    e.id = "EMU-1";
    e.name = "Dolphin (GameCube / Wii)";
    e.executablePath = "/opt/dolphin/dolphin-emu";
    e.launchArgumentTemplate = "-b -e \"{rom}\"";
    e.supportedFileTypesCSV = "iso,gcz,rvz";
    e.preferScreenScraperCovers = true;
    e.autoLinkMultiDiscGames = true;
    e.prioritizeGameFolders = true;
    e.coverAspectRatioRaw = "3:4";
    e.screenScraperSystemId = 13;
    e.linkGroupIDString = "GROUP-1";
    e.linkGroupName = "Nintendo";
    e.isLinkGroupDefault = true;
    e.sortOrder = -4;
    e.dateCreated = 1712345678.125;
    return e;
}

GameFolder fullFolder() {
    GameFolder f;
    f.id = "FOLDER-1";
    f.emulatorID = "EMU-1";
    f.folderPath = "/media/games/gc";
    f.sortOrder = 3;
    f.dateAdded = 1712345679.5;
    f.folderPurpose = "covers";
    return f;
}

Game fullGame() {
    Game g;
    g.id = "GAME-1";
    g.title = "Pokémon \"Colosseum\" \\ Disc 1\n";
    g.libraryDisplayName = "Pokémon Colosseum";
    g.romPath = "/media/games/gc/Pokemon (Disc 1).rvz";
    g.emulatorIDString = "EMU-1";
    g.coverImageURLString = "https://example.invalid/a.png";
    g.coverImageOptions = {"https://example.invalid/a.png", "/covers/b.jpg"};
    g.platformHint = "GameCube";
    g.screenScraperGameId = 123456;
    g.screenScraperSystemId = std::numeric_limits<int32_t>::min();
    g.screenScraperSelectionSkipped = true;
    g.remoteCoverSource = "steamgriddb";
    g.theGamesDBCheckedAt = 1.0e9 + 0.1;
    g.igdbCheckedAt = 0.0;
    g.steamGridDBCheckedAt = -5.5;
    g.librarySourceID = "steam";
    g.epicAppName = "Fortnite";
    g.storefrontGameID = "440";
    g.storefrontInstalled = false;
    g.ignoresRomanNumeralsInSort = true;
    g.storefrontPlatforms = "windows,mac";
    g.rommStatus = "in_romm";
    g.rommRomID = std::numeric_limits<int32_t>::max();
    g.rommPath = "/roms/gc";
    g.rommFileName = "Pokemon.rvz";
    g.rommHasMultipleFiles = true;
    g.rommImported = false;
    g.launchEmulatorIDString = "EMU-2";
    g.sortOrder = 42;
    g.dateAdded = 1712345680.0000002;
    g.lastPlayed = 1712345681.75;
    g.metadataLastFetchAt = 1712345682.0;
    g.discGroupIDString = "DISC-GROUP";
    g.discGroupOrder = 2;
    return g;
}

// Through the stored text, as the store does it.
json throughText(const json& row) { return json::parse(rowText(row)); }

TEST(Rows, EveryFieldSurvivesAWriteAndARead) {
    const Emulator e = fullEmulator();
    EXPECT_EQ(emulatorFromJson(throughText(emulatorToJson(e))), e);
    const GameFolder f = fullFolder();
    EXPECT_EQ(folderFromJson(throughText(folderToJson(f))), f);
    const Game g = fullGame();
    EXPECT_EQ(gameFromJson(throughText(gameToJson(g))), g);
    json moved = throughText(gameToJson(g));
    EXPECT_EQ(gameFromJson(std::move(moved)), g);

    // Defaults and the values the writers omit read back the same way.
    EXPECT_EQ(emulatorFromJson(throughText(emulatorToJson(Emulator{}))), Emulator{});
    EXPECT_EQ(folderFromJson(throughText(folderToJson(GameFolder{}))), GameFolder{});
    EXPECT_EQ(gameFromJson(throughText(gameToJson(Game{}))), Game{});
    Emulator emptyAspect;
    emptyAspect.coverAspectRatioRaw = "";
    EXPECT_EQ(emulatorFromJson(throughText(emulatorToJson(emptyAspect))).coverAspectRatioRaw, "");
    Game emptyPlatforms;
    emptyPlatforms.storefrontPlatforms = "";
    EXPECT_EQ(gameFromJson(throughText(gameToJson(emptyPlatforms))).storefrontPlatforms, std::optional<std::string>(""));
}

// Rows as earlier versions wrote them read back as the records they were written from, and are
// written again byte for byte, through the JSON object and straight from the record alike.
TEST(Rows, RowsWrittenBeforeReadBackAndAreWrittenTheSame) {
    const std::string emulator =
        R"row({"autoLinkMultiDiscGames":true,"coverAspectRatioRaw":"3:4","dateCreated":1712345678.125,)row"
        R"row("executablePath":"/opt/dolphin/dolphin-emu","id":"EMU-1","isLinkGroupDefault":true,)row"
        R"row("launchArgumentTemplate":"-b -e \"{rom}\"","linkGroupIDString":"GROUP-1",)row"
        R"row("linkGroupName":"Nintendo","name":"Dolphin (GameCube / Wii)",)row"
        R"row("preferScreenScraperCovers":true,"prioritizeGameFolders":true,)row"
        R"row("screenScraperSystemId":13,"sortOrder":-4,"supportedFileTypesCSV":"iso,gcz,rvz"})row";
    const std::string folder =
        R"row({"dateAdded":1712345679.5,"emulatorID":"EMU-1","folderPath":"/media/games/gc",)row"
        R"row("folderPurpose":"covers","id":"FOLDER-1","sortOrder":3})row";
    const std::string game =
        R"row({"coverImageOptions":["https://example.invalid/a.png","/covers/b.jpg"],)row"
        R"row("coverImageURLString":"https://example.invalid/a.png","dateAdded":1712345680.0000002,)row"
        R"row("discGroupIDString":"DISC-GROUP","discGroupOrder":2,"emulatorIDString":"EMU-1",)row"
        R"row("epicAppName":"Fortnite","id":"GAME-1","igdbCheckedAt":0.0,)row"
        R"row("ignoresRomanNumeralsInSort":true,"lastPlayed":1712345681.75,)row"
        R"row("launchEmulatorIDString":"EMU-2","libraryDisplayName":"Pokémon Colosseum",)row"
        R"row("librarySourceID":"steam","metadataLastFetchAt":1712345682.0,"platformHint":"GameCube",)row"
        R"row("remoteCoverSource":"steamgriddb","romPath":"/media/games/gc/Pokemon (Disc 1).rvz",)row"
        R"row("rommFileName":"Pokemon.rvz","rommHasMultipleFiles":true,"rommImported":false,)row"
        R"row("rommPath":"/roms/gc","rommRomID":2147483647,"rommStatus":"in_romm",)row"
        R"row("screenScraperGameId":123456,"screenScraperSelectionSkipped":true,)row"
        R"row("screenScraperSystemId":-2147483648,"sortOrder":42,"steamGridDBCheckedAt":-5.5,)row"
        R"row("storefrontGameID":"440","storefrontInstalled":false,"storefrontPlatforms":"windows,)row"
        R"row(mac","theGamesDBCheckedAt":1000000000.1,"title":"Pokémon \"Colosseum\" \\ Disc 1\n"})row";
    EXPECT_EQ(emulatorFromJson(json::parse(emulator)), fullEmulator());
    EXPECT_EQ(folderFromJson(json::parse(folder)), fullFolder());
    EXPECT_EQ(gameFromJson(json::parse(game)), fullGame());
    EXPECT_EQ(rowText(emulatorToJson(fullEmulator())), emulator);
    EXPECT_EQ(rowText(folderToJson(fullFolder())), folder);
    EXPECT_EQ(rowText(gameToJson(fullGame())), game);
    EXPECT_EQ(emulatorRowText(fullEmulator()), emulator);
    EXPECT_EQ(folderRowText(fullFolder()), folder);
    EXPECT_EQ(gameRowText(fullGame()), game);

    const std::string defaultEmulator =
        R"row({"autoLinkMultiDiscGames":false,"coverAspectRatioRaw":"2:3","dateCreated":0.0,)row"
        R"row("executablePath":"","id":"","isLinkGroupDefault":false,"launchArgumentTemplate":"",)row"
        R"row("name":"","preferScreenScraperCovers":false,"prioritizeGameFolders":false,"sortOrder":0})row";
    const std::string defaultFolder =
        R"row({"dateAdded":0.0,"emulatorID":"","folderPath":"","id":"","sortOrder":0})row";
    const std::string defaultGame =
        R"row({"dateAdded":0.0,"id":"","romPath":"","sortOrder":0,"title":""})row";
    EXPECT_EQ(emulatorFromJson(json::parse(defaultEmulator)), Emulator{});
    EXPECT_EQ(folderFromJson(json::parse(defaultFolder)), GameFolder{});
    EXPECT_EQ(gameFromJson(json::parse(defaultGame)), Game{});
    EXPECT_EQ(emulatorRowText(Emulator{}), defaultEmulator);
    EXPECT_EQ(folderRowText(GameFolder{}), defaultFolder);
    EXPECT_EQ(gameRowText(Game{}), defaultGame);
}

TEST(Rows, WritersOmitEmptyAndUnsetFieldsButAlwaysWriteFixedOnes) {
    const json game = gameToJson(Game{});
    for (const char* key : {"id", "title", "romPath", "sortOrder", "dateAdded"}) EXPECT_TRUE(game.contains(key)) << key;
    for (const char* key : {"libraryDisplayName", "screenScraperSelectionSkipped", "lastPlayed", "coverImageOptions",
                            "storefrontPlatforms", "rommRomID", "storefrontInstalled"})
        EXPECT_FALSE(game.contains(key)) << key;
    EXPECT_TRUE(game["dateAdded"].is_number_float());

    const json emulator = emulatorToJson(Emulator{});
    for (const char* key : {"preferScreenScraperCovers", "autoLinkMultiDiscGames", "prioritizeGameFolders",
                            "isLinkGroupDefault", "sortOrder", "dateCreated", "coverAspectRatioRaw"})
        EXPECT_TRUE(emulator.contains(key)) << key;
    for (const char* key : {"supportedFileTypesCSV", "screenScraperSystemId", "linkGroupIDString", "linkGroupName"})
        EXPECT_FALSE(emulator.contains(key)) << key;
}

TEST(Rows, RowTextIsCompactSortedRawUtf8) {
    EXPECT_EQ(rowText(folderToJson(fullFolder())),
              R"({"dateAdded":1712345679.5,"emulatorID":"EMU-1","folderPath":"/media/games/gc",)"
              R"("folderPurpose":"covers","id":"FOLDER-1","sortOrder":3})");
    Game g;
    g.id = "G";
    g.title = "Pokémon \"X\"";
    g.lastPlayed = std::numeric_limits<double>::infinity();
    g.dateAdded = std::nan("");
    EXPECT_EQ(rowText(gameToJson(g)),
              R"({"dateAdded":null,"id":"G","lastPlayed":null,"romPath":"","sortOrder":0,"title":"Pokémon \"X\""})");
    // Values that are not finite come back unset, or zero for a plain time.
    const Game back = gameFromJson(json::parse(rowText(gameToJson(g))));
    EXPECT_FALSE(back.lastPlayed.has_value());
    EXPECT_EQ(back.dateAdded, 0.0);
}

TEST(Rows, InvalidUtf8CannotBeSerialized) {
    Game g;
    g.title = std::string("bad \xC3\x28 text");
    try {
        rowText(gameToJson(g));
        FAIL() << "expected a type error";
    } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 316);
    }
}

// The game row written straight from the record is the general rule's text, whatever the fields
// hold: random games, every field present or absent, texts with escapes, UTF-8 of every length,
// numbers of every size; and a text the rule refuses is refused the same way.
TEST(Rows, GameRowTextIsTheRowsText) {
    std::mt19937 random(7);
    const std::string pieces[] = {"a", "Zelda", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1F", "\x7F",
                                  "é", "漢", "🎮", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD", "{}", ","};
    auto text = [&] {
        std::string t;
        for (int n = static_cast<int>(random() % 6); n > 0; --n) t += pieces[random() % std::size(pieces)];
        return t;
    };
    auto number = [&] {
        const double values[] = {0.0, -0.0, 1.0, 1712345680.0000002, 1e-7, 1e21, -5.5, 1.7976931348623157e308,
                                 4.9e-324, 123456789.125, std::nan(""), std::numeric_limits<double>::infinity()};
        return random() % 3 ? values[random() % std::size(values)] : std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 80) - 40);
    };
    auto maybe = [&] { return random() % 2 == 0; };
    auto integer = [&] { return static_cast<int32_t>(random()); };
    for (int i = 0; i < 2000; ++i) {
        Game g;
        g.id = text();
        g.title = text();
        g.libraryDisplayName = text();
        g.romPath = text();
        g.emulatorIDString = text();
        g.coverImageURLString = text();
        for (int n = static_cast<int>(random() % 3); n > 0; --n) g.coverImageOptions.push_back(text());
        g.platformHint = text();
        if (maybe()) g.screenScraperGameId = integer();
        if (maybe()) g.screenScraperSystemId = integer();
        g.screenScraperSelectionSkipped = maybe();
        g.remoteCoverSource = text();
        if (maybe()) g.theGamesDBCheckedAt = number();
        if (maybe()) g.igdbCheckedAt = number();
        if (maybe()) g.steamGridDBCheckedAt = number();
        g.librarySourceID = text();
        g.epicAppName = text();
        g.storefrontGameID = text();
        if (maybe()) g.storefrontInstalled = maybe();
        if (maybe()) g.ignoresRomanNumeralsInSort = maybe();
        if (maybe()) g.storefrontPlatforms = text();
        g.rommStatus = text();
        if (maybe()) g.rommRomID = integer();
        g.rommPath = text();
        g.rommFileName = text();
        if (maybe()) g.rommHasMultipleFiles = maybe();
        if (maybe()) g.rommImported = maybe();
        g.launchEmulatorIDString = text();
        g.sortOrder = integer();
        g.dateAdded = number();
        if (maybe()) g.lastPlayed = number();
        if (maybe()) g.metadataLastFetchAt = number();
        g.discGroupIDString = text();
        if (maybe()) g.discGroupOrder = integer();
        ASSERT_EQ(gameRowText(g), rowText(gameToJson(g))) << "game " << i;
    }
    EXPECT_EQ(gameRowText(fullGame()), rowText(gameToJson(fullGame())));

    // Invalid UTF-8 anywhere: a lone continuation, a cut sequence, an overlong form, a surrogate,
    // a code point past U+10FFFF.
    for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5"}) {
        Game g;
        g.coverImageOptions = {"ok", std::string("x") + bad};
        for (auto write : {+[](const Game& game) { gameRowText(game); }, +[](const Game& game) { requireRowText(game); }}) {
            try {
                write(g);
                ADD_FAILURE() << "expected a type error";
            } catch (const json::type_error& e) {
                EXPECT_EQ(e.id, 316);
            }
        }
    }
    EXPECT_NO_THROW(requireRowText(fullGame()));

    // The other records' rows likewise.
    for (int i = 0; i < 500; ++i) {
        Emulator e;
        e.id = text();
        e.name = text();
        e.supportedFileTypesCSV = text();
        e.coverAspectRatioRaw = text();
        e.prioritizeGameFolders = maybe();
        if (maybe()) e.screenScraperSystemId = integer();
        e.linkGroupName = text();
        e.sortOrder = integer();
        e.dateCreated = number();
        ASSERT_EQ(emulatorRowText(e), rowText(emulatorToJson(e))) << "emulator " << i;
        GameFolder f;
        f.id = text();
        f.folderPath = text();
        f.folderPurpose = text();
        f.sortOrder = integer();
        f.dateAdded = number();
        ASSERT_EQ(folderRowText(f), rowText(folderToJson(f))) << "folder " << i;
    }
}

TEST(Rows, ReadersTakeEachKeyOnItsOwn) {
    struct Case {
        const char* row;
        std::function<void(const Game&)> check;
    };
    const Case cases[] = {
        {R"({"id":"A","sortOrder":"7","title":"T"})",
         [](const Game& g) { EXPECT_EQ(g.sortOrder, 0); EXPECT_EQ(g.id, "A"); EXPECT_EQ(g.title, "T"); }},
        {R"({"rommRomID":12.9})", [](const Game& g) { EXPECT_EQ(g.rommRomID, 12); }},
        {R"({"rommRomID":-3.7})", [](const Game& g) { EXPECT_EQ(g.rommRomID, -3); }},
        {R"({"rommRomID":true})", [](const Game& g) { EXPECT_EQ(g.rommRomID, 1); }},
        {R"({"rommRomID":"5"})", [](const Game& g) { EXPECT_FALSE(g.rommRomID.has_value()); }},
        {R"({"rommRomID":1e300,"discGroupOrder":-9999999999})",
         [](const Game& g) {
             EXPECT_EQ(g.rommRomID, std::numeric_limits<int32_t>::max());
             EXPECT_EQ(g.discGroupOrder, std::numeric_limits<int32_t>::min());
         }},
        {R"({"lastPlayed":true})", [](const Game& g) { EXPECT_FALSE(g.lastPlayed.has_value()); }},
        {R"({"dateAdded":17})", [](const Game& g) { EXPECT_EQ(g.dateAdded, 17.0); }},
        {R"({"coverImageOptions":["a","b",3]})", [](const Game& g) { EXPECT_TRUE(g.coverImageOptions.empty()); }},
        {R"({"coverImageOptions":"a"})", [](const Game& g) { EXPECT_TRUE(g.coverImageOptions.empty()); }},
        {R"({"coverImageOptions":["a","b"]})",
         [](const Game& g) { EXPECT_EQ(g.coverImageOptions, (std::vector<std::string>{"a", "b"})); }},
        {R"({"storefrontPlatforms":null,"title":null})",
         [](const Game& g) { EXPECT_FALSE(g.storefrontPlatforms.has_value()); EXPECT_EQ(g.title, ""); }},
        {R"({"storefrontInstalled":1,"screenScraperSelectionSkipped":"true"})",
         [](const Game& g) {
             EXPECT_FALSE(g.storefrontInstalled.has_value());
             EXPECT_FALSE(g.screenScraperSelectionSkipped);
         }},
        // Keys this version does not know are ignored and disturb nothing.
        {R"({"id":"K","futureField":{"nested":[1,2]},"title":"Known"})",
         [](const Game& g) { EXPECT_EQ(g.id, "K"); EXPECT_EQ(g.title, "Known"); }},
        // A row that is not an object reads as a default record.
        {R"([1,2,3])", [](const Game& g) { EXPECT_EQ(g, Game{}); }},
        {R"("text")", [](const Game& g) { EXPECT_EQ(g, Game{}); }},
        {R"(null)", [](const Game& g) { EXPECT_EQ(g, Game{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        c.check(gameFromJson(json::parse(c.row)));
    }
}

TEST(Rows, EmulatorAndFolderReadersFallBackPerKey) {
    EXPECT_EQ(emulatorFromJson(json::object()), Emulator{});
    EXPECT_EQ(emulatorFromJson(json::object()).coverAspectRatioRaw, "2:3");
    EXPECT_EQ(emulatorFromJson(json::parse(R"({"coverAspectRatioRaw":""})")).coverAspectRatioRaw, "");
    EXPECT_EQ(emulatorFromJson(json::parse(R"({"coverAspectRatioRaw":5})")).coverAspectRatioRaw, "2:3");
    EXPECT_EQ(emulatorFromJson(json::array()), Emulator{});
    const Emulator e = emulatorFromJson(json::parse(R"({"name":"N","sortOrder":2.5,"isLinkGroupDefault":1})"));
    EXPECT_EQ(e.name, "N");
    EXPECT_EQ(e.sortOrder, 2);
    EXPECT_FALSE(e.isLinkGroupDefault);

    EXPECT_EQ(folderFromJson(json::object()), GameFolder{});
    const GameFolder f = folderFromJson(json::parse(R"({"id":"F","dateAdded":"x","folderPurpose":7})"));
    EXPECT_EQ(f.id, "F");
    EXPECT_EQ(f.dateAdded, 0.0);
    EXPECT_EQ(f.folderPurpose, "");
}

}  // namespace
}  // namespace qn
