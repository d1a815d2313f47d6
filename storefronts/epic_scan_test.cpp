/*
 * Builds a throwaway home with legendary files, Wine prefixes and game folders, runs the Epic scan
 * on it and compares the records as lines of text. describeEpic makes those lines and checks on
 * the way the fields that every record shares. Since whole lists are compared, the order of the
 * records and the absence of rejected entries are tested along with their contents. The lookup by
 * app name is tested on the same home as the launcher manifests.
 */
#include "storefronts/epic_scan.h"

#include <gtest/gtest.h>

#include "storefronts/test_support/store_home.h"

namespace qn::storefronts {
namespace {

// id | title | install path, one line per record, with " | <platforms>" for those not only on Windows.
std::vector<std::string> describeEpic(const std::vector<StoreGame>& games) {
    std::vector<std::string> lines;
    for (const StoreGame& game : games) {
        EXPECT_EQ(game.store, Storefront::Epic);
        EXPECT_TRUE(game.installed);
        EXPECT_EQ(game.coverUrl, "");
        // A record without platforms shows up as "-", so it cannot pass for a Windows game, which
        // gets no suffix.
        const std::string platforms = game.platforms.value_or("-");
        lines.push_back(game.id + " | " + game.title + " | " + game.installPath +
                        (platforms == "windows" ? "" : " | " + platforms));
    }
    return lines;
}

TEST(EpicScan, LegendaryAndHeroicFiles) {
    test::StoreHome home;
    const std::string games = home.folder("Games");
    home.write("Games/Sugar/Binaries/Sugar.exe", "MZ");
    home.write("Games/Salt/Salt.exe", "MZ");
    // The folder exists but its program does not, so the record must fall back to the folder.
    home.folder("Games/NoExe");
    home.write("Games/Pepper/Pepper.app/Contents/MacOS/Pepper", "\xcf\xfa\xed\xfe");
    home.write("Games/Old/Old.exe", "MZ");
    // Of these eight entries five survive: SugarDLC is an add-on, the folder of Gone does not
    // exist and NoPath names none. Old and Win32 share one program, which does not merge them.
    home.write(".config/legendary/installed.json",
               test::legendaryInstalledText({
                   {"Sugar", "Sugar Rush", games + "/Sugar", "Binaries\\Sugar.exe", false},
                   {"SugarDLC", "Sugar Rush: More", games + "/Sugar", "", true},
                   {"NoExe", "", games + "/NoExe", "Missing.exe", false},
                   {"Gone", "Gone Game", games + "/Gone", "Gone.exe", false},
                   {"NoPath", "No Path", "", "x.exe", false},
                   // A Mac build installed here is no Windows game; older files name no platform.
                   {"Pepper", "Pepper", games + "/Pepper", "Pepper.app/Contents/MacOS/Pepper", false, "Mac"},
                   {"Old", "Old Version", games + "/Old", "Old.exe", false, ""},
                   {"Win32", "Win32 Build", games + "/Old", "Old.exe", false, "Win32"},
               }));
    // The blanks around the title are expected to be trimmed.
    home.write(".config/heroic/legendaryConfig/legendary/installed.json",
               test::legendaryInstalledText({{"Salt", "  Salt  ", games + "/Salt", "Salt.exe", false}}));
    // The same app as in the first file, here without a program: it adds a second record that
    // points to the folder.
    home.write(".var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary/installed.json",
               test::legendaryInstalledText({{"Sugar", "Sugar Rush (Flatpak)", games + "/Sugar", "", false}}));
    // Broken JSON under a name the scan does not read.
    home.write(".config/legendary/ignored.json", "[");
    // Five records from the first file, then one from each Heroic file. Within a file they come in
    // the order of the app names, not in the order given above.
    EXPECT_EQ(describeEpic(scanEpic(home.roots())), (std::vector<std::string>{
                                                    "NoExe | NoExe | " + games + "/NoExe",
                                                    "Old | Old Version | " + games + "/Old/Old.exe",
                                                    "Pepper | Pepper | " + games + "/Pepper/Pepper.app/Contents/MacOS/Pepper | mac",
                                                    "Sugar | Sugar Rush | " + games + "/Sugar/Binaries/Sugar.exe",
                                                    "Win32 | Win32 Build | " + games + "/Old/Old.exe",
                                                    "Salt | Salt | " + games + "/Salt/Salt.exe",
                                                    "Sugar | Sugar Rush (Flatpak) | " + games + "/Sugar",
                                                }));
}

TEST(EpicScan, LauncherManifestsInWinePrefixes) {
    test::StoreHome home;
    const std::string prefix = home.winePrefix();
    const std::string driveC = prefix + "/drive_c";
    home.write(driveC + "/Program Files/Epic Games/Fortnite/FortniteGame/Game.exe", "MZ");
    home.folder(driveC + "/Games/Foo");
    const std::string storage = home.folder("storage");
    home.write(storage + "/Epic/Rocket/Rocket.exe", "MZ");
    // Drive D leads out of the prefix, so Rocket must be reported under the storage folder.
    home.driveLink(prefix, 'd', "storage");
    struct Item {
        const char* file;
        std::string text;
    };
    // Only A1, B2, C3 and I9 give records. B2 names a program that was never written and has no
    // title, so it becomes "Foo" with its folder; I9 repeats that app under another title.
    // "d:\EPIC\rocket" has to find "Epic/Rocket" despite the different case. E5 lies on a drive
    // the prefix lacks, and H8 has the wrong ending.
    const Item items[] = {
        {"A1.item", test::epicItemText("  Fortnite \n", "C:\\Program Files\\Epic Games\\Fortnite",
                                       "FortniteGame\\Game.exe", "Fortnite")},
        {"B2.ITEM", test::epicItemText("Foo", "C:\\Games\\Foo", "Foo.exe", "")},
        {"C3.item", test::epicItemText("Rocket", "d:\\EPIC\\rocket", "Rocket.exe", "Rocket League")},
        {"D4.item", test::epicItemText("Gone", "C:\\Games\\Gone", "Gone.exe", "Gone")},
        {"E5.item", test::epicItemText("Elsewhere", "E:\\Games\\Elsewhere", "", "No drive E")},
        {"F6.item", test::epicItemText("", "C:\\Games\\Foo", "", "No app name")},
        {"G7.item", "{ not json"},
        {"H8.txt", test::epicItemText("Text", "C:\\Games\\Foo", "", "Not a manifest")},
        {"I9.item", test::epicItemText("Foo", "C:\\Games\\Foo", "", "Foo again")},
        // The launcher stopped before the game was whole: not installed, though its folder is there.
        {"K11.item", test::epicItemText("Half", "C:\\Games\\Foo", "Foo.exe", "Half Installed", true)},
    };
    for (const Item& item : items) home.epicItem(prefix, item.file, item.text);
    // A folder with the ending of a manifest must not be read as one.
    home.folder(driveC + "/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/J10.item");
    // A second prefix without any manifests is passed over.
    home.winePrefix("Games/other-prefix");
    // Follows the order of the manifest names, with both records for Foo kept.
    EXPECT_EQ(describeEpic(scanEpic(home.roots())),
              (std::vector<std::string>{
                  "Fortnite | Fortnite | " + driveC + "/Program Files/Epic Games/Fortnite/FortniteGame/Game.exe",
                  "Foo | Foo | " + driveC + "/Games/Foo",
                  "Rocket | Rocket League | " + storage + "/Epic/Rocket/Rocket.exe",
                  "Foo | Foo again | " + driveC + "/Games/Foo",
              }));

    EXPECT_EQ(findEpicInstall(home.roots(), "Rocket"),
              (InstallLocation{storage + "/Epic/Rocket/Rocket.exe", storage + "/Epic/Rocket"}));
    // Two records match and the first wins. Its launch path is the game folder itself, so the
    // folder reported is the one above it.
    EXPECT_EQ(findEpicInstall(home.roots(), "Foo"), (InstallLocation{driveC + "/Games/Foo", driveC + "/Games"}));
    // App names are compared exactly, including case.
    EXPECT_EQ(findEpicInstall(home.roots(), "rocket"), std::nullopt);
    EXPECT_EQ(findEpicInstall(home.roots(), "Gone"), std::nullopt);
    // Its folder is there, so only the mark of the incomplete install keeps it out.
    EXPECT_EQ(findEpicInstall(home.roots(), "Half"), std::nullopt);
}

}  // namespace
}  // namespace qn::storefronts
