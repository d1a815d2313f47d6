/*
 * Runs the Steam scan against made-up home folders and compares what it finds with what was put
 * there. Each test builds a home with StoreHome, writes library lists and app manifests into it,
 * and passes that home's roots to scanSteam, and in some tests to steamFolders too. The tests
 * together pin down which folders count, the order libraries are read in, which manifests make a
 * game, and which copy of a game listed twice is kept.
 */
#include "storefronts/steam_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/endpoints.h"
#include "storefronts/install_manifests.h"
#include "storefronts/test_support/store_home.h"
#include "testing/scoped_environment.h"

namespace qn::storefronts {
namespace {

// Keeps the scan's order and any repeats, so comparing the result with a list checks discovery
// order as well as content.
std::vector<std::string> idsOf(const std::vector<StoreGame>& games) {
    std::vector<std::string> ids;
    for (const StoreGame& game : games) ids.push_back(game.id);
    return ids;
}

// A home without a Steam folder is an ordinary result, two empty lists, and not an error.
TEST(SteamScan, NoSteamFindsNothing) {
    test::StoreHome home;
    EXPECT_TRUE(steamFolders(home.roots()).empty());
    EXPECT_TRUE(scanSteam(home.roots()).empty());
}

TEST(SteamScan, FlatpakOnlyClient) {
    test::StoreHome home;
    // The cover address is compared in full below, so its base is fixed here before the scan
    // builds it.
    test::ScopedEnvironment cdn(endpointVariable("steam_cdn"), "https://cdn.example");
    const std::string steam = home.folder(".var/app/com.valvesoftware.Steam/.local/share/Steam");
    home.appManifest(steam, "440", "Team Fortress 2", "4", "Team Fortress 2");
    EXPECT_EQ(steamFolders(home.roots()), std::vector<std::string>{steam});
    const std::vector<StoreGame> games = scanSteam(home.roots());
    ASSERT_EQ(games.size(), 1u);
    // The whole record is compared, so a field not set here must come out of the scan with its
    // default value.
    StoreGame expected;
    expected.store = Storefront::Steam;
    expected.id = "440";
    expected.title = "Team Fortress 2";
    expected.installed = true;
    expected.installPath = steam + "/steamapps/common/Team Fortress 2";
    expected.coverUrl = "https://cdn.example/steam/apps/440/library_600x900_2x.jpg";
    expected.platforms = "windows";
    EXPECT_EQ(games[0], expected);
}

TEST(SteamScan, OneFolderReachedByLinksAndListedTwiceIsReadOnce) {
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    home.link(".steam/steam", ".local/share/Steam");
    const std::string extra = home.folder("drives/games/SteamLibrary");
    home.link("games-link", "drives/games/SteamLibrary");
    // Five entries name two existing folders: the Steam folder itself, then the extra one plainly,
    // with a trailing slash and through a link. The last entry does not exist and must be passed
    // over without ending the scan.
    home.libraryFolders(steam, {steam, extra, extra + "/", home.path("games-link"), home.path("missing/library")});
    home.appManifest(steam, "10", "Counter-Strike");
    home.appManifest(extra, "20", "Team Fortress Classic");
    // The link and its target are both among the candidate places, and they resolve to one real
    // path.
    EXPECT_EQ(steamFolders(home.roots()), std::vector<std::string>{steam});
    EXPECT_EQ(idsOf(scanSteam(home.roots())), (std::vector<std::string>{"10", "20"}));
}

TEST(SteamScan, LibraryListForms) {
    struct Case {
        const char* name;
        std::string vdf;
        std::vector<std::string> ids;
    };
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    const std::string second = home.folder("lib2");
    const std::string third = home.folder("lib10");
    home.appManifest(steam, "1", "In the Steam folder");
    home.appManifest(second, "2", "In lib2");
    home.appManifest(third, "3", "In lib10");
    // The keys are ordered as text, so "10" comes before "2" and lib10's game 3 is found before
    // lib2's game 2. The Steam folder is read first although the list does not name it, which is
    // why each case starts with 1.
    const Case cases[] = {
        {"blocks in key order", "\"libraryfolders\" { \"2\" { \"path\" \"" + second + "\" } \"10\" { \"path\" \"" + third +
                                    "\" } }",
         {"1", "3", "2"}},
        {"old style plain values add nothing", "\"libraryfolders\" { \"1\" \"" + second + "\" }", {"1"}},
        {"a block without path is ignored", "\"libraryfolders\" { \"1\" { \"label\" \"x\" } }", {"1"}},
        {"missing list", "", {"1"}},
    };
    // The three manifests stay in place and only the list file is rewritten, so a difference
    // between cases comes from the list alone.
    for (const Case& c : cases) {
        home.write(steam + "/steamapps/libraryfolders.vdf", c.vdf);
        EXPECT_EQ(idsOf(scanSteam(home.roots())), c.ids) << c.name;
    }
}

TEST(SteamScan, ManifestRules) {
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    struct Case {
        const char* fileName;
        std::string text;
        bool found;
        std::string title;
    };
    // The flags are read as a number in which the bit of value 4 must be set: 6 is 4 + 2 and
    // passes, 1026 is 1024 + 2 and does not. Blanks around the number are accepted, text after it
    // is not. The file name's prefix is matched with its case, the extension without. An id has to
    // be digits only, and 228980 is left out although its manifest is complete.
    const Case cases[] = {
        {"appmanifest_100.acf", test::appManifestText("100", "Plain", "4", "Plain"), true, "Plain"},
        {"appmanifest_101.ACF", test::appManifestText("101", "Upper extension", "4", "x"), true, "Upper extension"},
        {"AppManifest_102.acf", test::appManifestText("102", "Capital A", "4", "x"), false, ""},
        {"manifest_103.acf", test::appManifestText("103", "Other name", "4", "x"), false, ""},
        {"appmanifest_104.acf", test::appManifestText("104", "Six", "6", "x"), true, "Six"},
        {"appmanifest_105.acf", test::appManifestText("105", "Blanks", " 4 ", "x"), true, "Blanks"},
        {"appmanifest_106.acf", test::appManifestText("106", "Trailing text", "4x", "x"), false, ""},
        {"appmanifest_107.acf", test::appManifestText("107", "Empty flags", "", "x"), false, ""},
        {"appmanifest_108.acf", test::appManifestText("108", "Updating", "1026", "x"), false, ""},
        {"appmanifest_109.acf", test::appManifestText("109", "", "4", "x"), true, "Steam app 109"},
        {"appmanifest_110.acf", "\"AppState\" { \"appid\" \"110\" \"name\" \"\" \"StateFlags\" \"4\" }", true, ""},
        {"appmanifest_228980.acf", test::appManifestText("228980", "Steamworks Common Redistributables", "4", "x"), false, ""},
        {"appmanifest_111.acf", test::appManifestText("111 ", "Not digits", "4", "x"), false, ""},
        {"appmanifest_112.acf", test::appManifestText("../1", "Not digits", "4", "x"), false, ""},
        {"appmanifest_113.acf", "\"Other\" { \"appid\" \"113\" \"StateFlags\" \"4\" }", false, ""},
        {"appmanifest_114.acf", "\"AppState\" { \"StateFlags\" \"4\" }", false, ""},
    };
    for (const Case& c : cases) home.write(steam + "/steamapps/" + c.fileName, c.text);
    home.folder(steam + "/steamapps/appmanifest_115.acf");  // a folder, not a manifest
    const std::vector<StoreGame> games = scanSteam(home.roots());
    for (const Case& c : cases) {
        // The prefix "appmanifest_" has 12 characters, so "appmanifest_100.acf" with its dot at 15
        // gives the 3 characters "100". For "manifest_103.acf" the dot is at 12 and the id comes
        // out empty, so that case relies on the total below.
        const std::string id = std::string(c.fileName).substr(12, std::string(c.fileName).find('.') - 12);
        auto it = std::find_if(games.begin(), games.end(), [&](const StoreGame& g) { return g.id == id; });
        EXPECT_EQ(it != games.end(), c.found) << c.fileName;
        if (it != games.end()) {
            EXPECT_EQ(it->title, c.title) << c.fileName;
        }
    }
    // The found cases are 100, 101, 104, 105, 109 and 110. The total also catches a game taken in
    // under an id that differs from its file name, such as "111 " or "../1".
    EXPECT_EQ(games.size(), 6u);
    const auto noDir = std::find_if(games.begin(), games.end(), [](const StoreGame& g) { return g.id == "110"; });
    ASSERT_NE(noDir, games.end());
    EXPECT_EQ(noDir->installPath, "") << "a manifest without installdir has no install path";
}

TEST(SteamScan, FilesOverTheSizeCapAreNotRead) {
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    // Zero bytes after the text change nothing for the reader; only the size differs.
    std::filesystem::resize_file(home.appManifest(steam, "1", "At the cap"), kMaxInstallFileBytes);
    // One byte more than the cap is the smallest size that is refused; a file of exactly the cap
    // is still read.
    std::filesystem::resize_file(home.appManifest(steam, "2", "Over the cap"), kMaxInstallFileBytes + 1);
    EXPECT_EQ(idsOf(scanSteam(home.roots())), std::vector<std::string>{"1"});
}

TEST(SteamScan, AHalfRemovedCopyDoesNotHideACompleteOne) {
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    const std::string later = home.folder("SteamLibrary");
    home.libraryFolders(steam, {steam, later});
    // These flags lack the bit of value 4, so this copy is skipped and must not reserve the id for
    // its library.
    home.appManifest(steam, "570", "Dota 2", "1026", "dota 2 beta");
    home.appManifest(later, "570", "Dota 2", "4", "dota 2 beta");
    home.appManifest(later, "620", "Portal 2", "4", "Portal 2");
    // Written after the other copy on purpose: what counts as first is the order of the libraries,
    // not the order the files were made in.
    home.appManifest(steam, "620", "Portal 2 (old copy)", "4", "Portal 2");
    const std::vector<StoreGame> games = scanSteam(home.roots());
    ASSERT_EQ(games.size(), 2u);
    // 620 comes from the Steam folder and 570 only from the later library, so 620 leads although
    // its id is larger.
    EXPECT_EQ(games[0].id, "620");
    EXPECT_EQ(games[0].title, "Portal 2 (old copy)") << "the first complete manifest wins";
    EXPECT_EQ(games[1].id, "570");
    EXPECT_EQ(games[1].installPath, later + "/steamapps/common/dota 2 beta");
}

}  // namespace
}  // namespace qn::storefronts
