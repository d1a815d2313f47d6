// Hostile install files: the folder or program a manifest names is taken only when it stays inside
// the library or install folder it belongs to (Steam's game folder as the manifest writes it, as
// the user may link it to another drive; a program after its ".." and links); otherwise it is
// unknown (Steam: no install path, so the game starts and shows through the store's link;
// legendary and GOG: the game's own folder), and nothing outside is ever shown or started. An
// install folder that is the root or a folder of the system, however reached, is no game's.
#include "storefronts/install_paths.h"

#include <gtest/gtest.h>

#include "storefronts/epic_scan.h"
#include "storefronts/gog_scan.h"
#include "storefronts/steam_scan.h"
#include "storefronts/test_support/store_home.h"

namespace qn::storefronts {
namespace {

TEST(InstallPaths, AManifestsFolderIsKnownOnlyInsideItsLibrary) {
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    const std::string common = steam + "/steamapps/common";
    home.folder(common + "/Portal");
    home.folder("elsewhere/Moved");
    home.link(common + "/Linked out", home.path("elsewhere/Moved"));
    home.link(common + "/Linked in", common + "/Portal");
    home.link(common + "/Loop", common + "/Loop");
    home.link(common + "/Linked to root", "/");
    home.link(common + "/Linked to the system", "/usr/bin");
    struct Case {
        const char* installDir;
        std::string installPath;  // "" when unknown
    };
    const Case cases[] = {
        {"Portal", common + "/Portal"},
        {"Not yet there", common + "/Not yet there"},
        {"Linked in", common + "/Linked in"},
        {"../../../../../../../../etc", ""},
        {"Portal/../../../../..", ""},
        {"Portal/..", ""},  // the library's own folder is no game's
        {".", ""},
        {"..", ""},
        {"Linked out", common + "/Linked out"},  // the user's link to another drive
        {"Linked out/../../..", ""},
        {"Missing/../../x", ""},
        {"Loop", common + "/Loop"},  // a link loop leads nowhere, and stays where it is written
        {"/etc", ""},
        {"Linked to root", ""},
        {"Linked to the system", ""},
    };
    int appId = 1000;
    for (const Case& c : cases) {
        // The manifest alone: the folders it names are only those made above.
        const std::string id = std::to_string(appId++);
        home.write(steam + "/steamapps/appmanifest_" + id + ".acf",
                   test::appManifestText(id, c.installDir, "4", c.installDir));
    }
    const std::vector<StoreGame> games = scanSteam(home.roots());
    ASSERT_EQ(games.size(), std::size(cases));
    for (size_t i = 0; i < games.size(); ++i) {
        EXPECT_EQ(games[i].installPath, cases[i].installPath) << cases[i].installDir;
    }
}

TEST(InstallPaths, AProgramOutsideItsInstallFolderIsNeverTheLaunchPath) {
    test::StoreHome home;
    const std::string folder = home.folder("Games/Sugar");
    home.write("Games/Sugar/Sugar.exe", "MZ");
    home.write("outside/tool.exe", "MZ");
    home.link(folder + "/Out.exe", home.path("outside/tool.exe"));
    home.link(folder + "/In.exe", folder + "/Sugar.exe");
    struct Case {
        const char* executable;
        std::string launchPath;  // the folder itself when the program is unknown
    };
    const Case cases[] = {
        {"Sugar.exe", folder + "/Sugar.exe"},
        {"In.exe", folder + "/In.exe"},
        {"../../outside/tool.exe", folder},
        {"..\\..\\outside\\tool.exe", folder},
        {"Out.exe", folder},
        {"../../../../../../../../bin/sh", folder},
        {"/bin/sh", folder},  // a name under the folder, where there is no such file
    };
    std::vector<test::LegendaryEntry> entries;
    for (size_t i = 0; i < std::size(cases); ++i) {
        entries.push_back({"App" + std::to_string(i), "Sugar", folder, cases[i].executable});
    }
    home.write(".config/legendary/installed.json", test::legendaryInstalledText(entries));
    const std::vector<StoreGame> found = scanEpic(home.roots());
    ASSERT_EQ(found.size(), std::size(cases));
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].installPath, cases[i].launchPath) << cases[i].executable;
    }

    // The same rule for the play task of a GOG game's info file.
    home.write("Games/Sugar/goggame-1.info", test::gogInfoText("1", "Sugar", "", "..\\..\\outside\\tool.exe"));
    home.write(".config/heroic/gog_store/installed.json", test::heroicGogInstalledText({{"1", folder, "windows"}}));
    const std::vector<StoreGame> gog = scanGog(home.roots());
    ASSERT_EQ(gog.size(), 1u);
    EXPECT_EQ(gog[0].installPath, folder);
}

// legendary's install list naming the root (with "bin/sh" as the program) or a folder linked to
// the root, and a GOG game folder that is a link to the root: no game is listed there.
TEST(InstallPaths, TheRootOrASystemFolderIsNoGamesInstallFolder) {
    test::StoreHome home;
    const std::string folder = home.folder("Games/Sugar");
    home.write("Games/Sugar/Sugar.exe", "MZ");
    home.link("Games/Root", "/");
    home.link("Games/Bin", "/usr/bin");
    struct Case {
        std::string installPath;
        const char* executable;
        bool listed;
    };
    const Case cases[] = {
        {folder, "Sugar.exe", true},
        {"/", "bin/sh", false},
        {home.path("Games/Root"), "bin/sh", false},
        {home.path("Games/Bin"), "sh", false},
        {"/usr", "bin/sh", false},
    };
    std::vector<test::LegendaryEntry> entries;
    for (size_t i = 0; i < std::size(cases); ++i) {
        entries.push_back({"App" + std::to_string(i), "Sugar", cases[i].installPath, cases[i].executable});
    }
    home.write(".config/legendary/installed.json", test::legendaryInstalledText(entries));
    const std::vector<StoreGame> found = scanEpic(home.roots());
    std::vector<std::string> listed;
    for (const StoreGame& game : found) listed.push_back(game.id);
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].listed) expected.push_back("App" + std::to_string(i));
    }
    EXPECT_EQ(listed, expected);
    for (const StoreGame& game : found) EXPECT_EQ(game.installPath, folder + "/Sugar.exe");

    home.write("Games/Sugar/goggame-1.info", test::gogInfoText("1", "Sugar", "", "Sugar.exe"));
    home.write(".config/heroic/gog_store/installed.json",
               test::heroicGogInstalledText({{"1", folder, "windows"}, {"2", home.path("Games/Root"), "windows"},
                                             {"3", "/", "linux"}}));
    const std::vector<StoreGame> gog = scanGog(home.roots());
    ASSERT_EQ(gog.size(), 1u);
    EXPECT_EQ(gog[0].id, "1");
}

}  // namespace
}  // namespace qn::storefronts
