/*
 * Checks the GOG scan against a home folder that each test fills with registries, install lists
 * and game folders. describeGog turns the result into one line per game, and the tests compare the
 * list with its order, so a missing, extra or misplaced game fails. There is a test for each of
 * the three sources, and the minigalaxy and Heroic tests also put one id into several sources to
 * show which record is kept.
 */
#include "storefronts/gog_scan.h"

#include <gtest/gtest.h>

#include "storefronts/test_support/store_home.h"

namespace qn::storefronts {
namespace {

// id | title | install path | platforms, one line per record.
std::vector<std::string> describeGog(const std::vector<StoreGame>& games) {
    std::vector<std::string> lines;
    for (const StoreGame& game : games) {
        // These two hold for each scanned game, so they are checked here and left out of the
        // lines.
        EXPECT_EQ(game.store, Storefront::GOG);
        EXPECT_TRUE(game.installed);
        lines.push_back(game.id + " | " + game.title + " | " + game.installPath + " | " + game.platforms.value_or("-"));
    }
    return lines;
}

// Each registry entry tries one rule, and the expected list shows which entries survive and in
// what order.
TEST(GogScan, GalaxyKeysInAWinePrefix) {
    test::StoreHome home;
    const std::string prefix = home.winePrefix();
    const std::string driveC = prefix + "/drive_c";
    // The program has to exist on disk; otherwise the scan would report the folder, as it does for
    // game 25.
    home.write(driveC + "/GOG Games/Unepic/unepic.exe", "MZ");
    home.folder(driveC + "/GOG Games/Both");
    home.folder(driveC + "/GOG Games/NoId");
    home.folder(driveC + "/GOG Games/Named By Info");
    // The registry entry for 30 has no title, so "From Info" must come from this file.
    home.write(driveC + "/GOG Games/Named By Info/goggame-30.info", test::gogInfoText("30", "From Info", "30", "x.exe"));
    home.folder(driveC + "/GOG Games/Addon");
    // Root id 10 differs from the file's own id 40, which makes it an add-on.
    home.write(driveC + "/GOG Games/Addon/goggame-40.info", test::gogInfoText("40", "Extra", "10", ""));
    home.folder(driveC + "/GOG Games/Plain Folder");
    // The first field tells the 32-bit view (true) from the native one (false). Game 20 is in
    // both, 25 has no "gameID", 50 has no path, 60 names a drive that is not mapped, and 70 gives
    // its path in lower case.
    home.systemReg(prefix, {
                               {true, "10", "10", "C:\\GOG Games\\Unepic", "C:\\GOG Games\\Unepic\\unepic.exe", "Unepic"},
                               {true, "20", "20", "C:\\GOG Games\\Both", "", "Both (32-bit view)"},
                               {false, "20", "20", "C:\\GOG Games\\Both", "", "Both (native view)"},
                               {false, "25", "", "C:\\GOG Games\\NoId", "C:\\GOG Games\\NoId\\missing.exe", "No Id"},
                               {true, "30", "30", "C:\\GOG Games\\Named By Info", "", ""},
                               {true, "40", "40", "C:\\GOG Games\\Addon", "", "Extra"},
                               {true, "50", "50", "", "", "No Path"},
                               {true, "60", "60", "Q:\\Unmapped", "", "No Drive"},
                               {false, "70", "70", "c:\\gog games\\plain folder", "", ""},
                           });
    const std::string games = driveC + "/GOG Games";
    // 30 comes before 25 because the whole 32-bit view is read first. Game 70 shows the folder's
    // real spelling, not the registry's.
    EXPECT_EQ(describeGog(scanGog(home.roots())), (std::vector<std::string>{
                                                   "10 | Unepic | " + games + "/Unepic/unepic.exe | windows",
                                                   "20 | Both (32-bit view) | " + games + "/Both | windows",
                                                   "30 | From Info | " + games + "/Named By Info | windows",
                                                   "25 | No Id | " + games + "/NoId | windows",
                                                   "70 | Plain Folder | " + games + "/Plain Folder | windows",
                                               }));
    // The location holds the launch path and the game folder separately.
    EXPECT_EQ(findGogInstall(home.roots(), "10"), (InstallLocation{games + "/Unepic/unepic.exe", games + "/Unepic"}));
    EXPECT_EQ(findGogInstall(home.roots(), "40"), std::nullopt);
}

// Starts with the default folder, then names another in the config and fills it with good and bad
// game folders.
TEST(GogScan, MinigalaxyFolders) {
    test::StoreHome home;
    // The default folder is used while no config names another.
    home.minigalaxyLinuxGame("GOG Games", "Default Folder Game", "Native Title", "80");
    const std::vector<std::string> defaultFolder = describeGog(scanGog(home.roots()));
    EXPECT_EQ(defaultFolder, std::vector<std::string>{"80 | Native Title | " + home.path("GOG Games/Default Folder Game/start.sh") + " | linux"});

    const std::string library = home.folder("Library/GOG");
    // From now on the default folder is not read, so game 80 must vanish from the next list.
    home.write(".config/minigalaxy/config.json", R"({"locale": "", "install_dir": ")" + library + R"(", "lang": "en"})");
    home.minigalaxyWindowsGame(library, "Windows Game", "100", "Windows Game", "bin\\game.exe");
    home.write(library + "/Windows Game/bin/game.exe", "MZ");
    // Has neither a name nor its program, so both title and path fall back to the folder.
    home.minigalaxyWindowsGame(library, "Missing Program", "110", "", "gone.exe");
    // Root id 100 marks the folder's only info file as an add-on. No "gameinfo" lies beside it, so
    // the folder lists nothing.
    home.minigalaxyWindowsGame(library, "Addon Only", "120", "An Add-on", "", "100");
    home.minigalaxyLinuxGame(library, "Native", "Native Game", "130");
    home.folder(library + "/Empty");
    // A title alone is not enough for a "gameinfo" to count as a game.
    home.write(library + "/Short/gameinfo", "Only a title\n");
    // Lies directly in the library; only folders are looked at there.
    home.write(library + "/stray-file.info", "{}");
    const std::string prefix = home.winePrefix();
    home.folder(prefix + "/drive_c/Games/Native");
    // Id 130 is also the native game above. Wine is scanned first, so its title, path and platform
    // are kept.
    home.systemReg(prefix, {{true, "130", "130", "C:\\Games\\Native", "", "Found in Wine first"}});
    // 110 stands before 100: the order follows the folders, not the ids.
    EXPECT_EQ(describeGog(scanGog(home.roots())),
              (std::vector<std::string>{
                  "130 | Found in Wine first | " + prefix + "/drive_c/Games/Native | windows",
                  "110 | Missing Program | " + library + "/Missing Program | windows",
                  "100 | Windows Game | " + library + "/Windows Game/bin/game.exe | windows",
              }));
}

// Mixes usable and unusable entries in Heroic's list, then adds the Flatpak's list, a Wine prefix
// and a minigalaxy folder that repeat some of the ids.
TEST(GogScan, HeroicInstallLists) {
    test::StoreHome home;
    const std::string games = home.folder("Games/Heroic");
    home.minigalaxyWindowsGame(games, "Unepic", "1207", "Unepic", "bin\\unepic.exe");
    home.write(games + "/Unepic/bin/unepic.exe", "MZ");
    home.minigalaxyLinuxGame(games, "Native", "Native Title", "1453");
    // Has no info file, so an entry for it can get its title only from the folder's name.
    home.folder(games + "/Mac Game");
    home.minigalaxyWindowsGame(games, "Addon", "1600", "An Add-on", "", "1207");
    home.minigalaxyWindowsGame(games, "No Info Name", "1700", "", "");
    // Beside the good entries: an add-on flagged in the list, one known only by its info file
    // (1600), a folder that was never made (1800), a relative path (1900) and an empty id. The
    // trailing slash of 1700 must not reach the title or the path.
    home.write(".config/heroic/gog_store/installed.json",
               test::heroicGogInstalledText({
                   {"1207", games + "/Unepic", "windows"},
                   {"1453", games + "/Native", "linux"},
                   {"1500", games + "/Mac Game", "osx"},
                   {"1207-dlc", games + "/Unepic", "windows", true},
                   {"1600", games + "/Addon", "windows"},
                   {"1700", games + "/No Info Name/", "windows"},
                   {"1800", games + "/Gone", "windows"},
                   {"1900", "Games/Heroic/Unepic", "windows"},
                   {"", games + "/Unepic", "windows"},
               }));
    // The Flatpak's list: one game of its own, one also in the list above.
    home.folder("Flatpak Games/Flat");
    // 1453 points to another folder here than in the first list, so the expected path shows which
    // list was used.
    home.write(".var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store/installed.json",
               test::heroicGogInstalledText({
                   {"2000", home.path("Flatpak Games/Flat"), "windows"},
                   {"1453", home.path("Flatpak Games/Flat"), "linux"},
               }));
    // A game Galaxy in Wine also lists is reported from there; one minigalaxy also has, from Heroic.
    const std::string prefix = home.winePrefix();
    home.folder(prefix + "/drive_c/GOG Games/Mac Game");
    home.systemReg(prefix, {{true, "1500", "1500", "C:\\GOG Games\\Mac Game", "", "Mac Game in Wine"}});
    // A third copy of 1453, in the source that is read last.
    home.minigalaxyLinuxGame("GOG Games", "Native Copy", "Native in minigalaxy", "1453");

    EXPECT_EQ(describeGog(scanGog(home.roots())),
              (std::vector<std::string>{
                  "1500 | Mac Game in Wine | " + prefix + "/drive_c/GOG Games/Mac Game | windows",
                  "1207 | Unepic | " + games + "/Unepic/bin/unepic.exe | windows",
                  "1453 | Native Title | " + games + "/Native/start.sh | linux",
                  "1700 | No Info Name | " + games + "/No Info Name | windows",
                  "2000 | Flat | " + home.path("Flatpak Games/Flat") + " | windows",
              }));
    // With the registry emptied as well, the Heroic record of 1500 is no longer hidden by the one
    // from Wine, and its "osx" shows as "mac".
    home.write(".config/heroic/gog_store/installed.json",
               test::heroicGogInstalledText({{"1500", games + "/Mac Game", "osx"}}));
    home.write(prefix + "/system.reg", "");
    // Only the first line is compared, because the Flatpak's and minigalaxy's games are still
    // there behind it.
    EXPECT_EQ(describeGog(scanGog(home.roots()))[0], "1500 | Mac Game | " + games + "/Mac Game | mac");
}

}  // namespace
}  // namespace qn::storefronts
