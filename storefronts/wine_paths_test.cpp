/*
 * Checks how Windows paths map into a Wine prefix, using real folders and drive links made under a
 * StoreHome. The first test compares single lookups through winePath, including paths that name no
 * drive. The second keeps one WinePaths for many lookups and counts calls to its lister, so that
 * it tests both the results and the remembering of folders.
 */
#include "storefronts/wine_paths.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/files.h"
#include "storefronts/test_support/store_home.h"

namespace qn::storefronts {
namespace {

TEST(WinePath, DrivesLinksAndCase) {
    test::StoreHome home;
    const std::string prefix = home.winePrefix();
    const std::string games = home.folder("storage/games");
    home.folder(prefix + "/drive_c/Program Files/Epic Games/Fortnite");
    home.driveLink(prefix, 'd', "storage");
    // This is the drive_c folder, not the prefix: without a "dosdevices/c:" link, drive C must
    // fall back to it, while drive D has no such fallback.
    const std::string noLinkPrefix = home.folder("bare-prefix/drive_c");
    const std::string driveC = prefix + "/drive_c";
    struct Case {
        std::string prefix;
        std::string windows;
        std::string expected;
    };
    // Dots are resolved in the text before the disk is looked at, so "a\.\b\.." shrinks to "a"
    // although neither folder exists. For the bare "D:\" the expected path drops the six
    // characters of "/games", leaving the linked storage folder.
    const Case cases[] = {
        {prefix, "C:\\Program Files\\Epic Games\\Fortnite", driveC + "/Program Files/Epic Games/Fortnite"},
        {prefix, "c:/program files/EPIC GAMES/fortnite/Game.exe", driveC + "/Program Files/Epic Games/Fortnite/Game.exe"},
        {prefix, "C:\\Missing\\Deeper\\x.exe", driveC + "/Missing/Deeper/x.exe"},
        {prefix, "C:\\..\\..\\..\\etc\\passwd", driveC + "/etc/passwd"},
        {prefix, "C:\\a\\.\\b\\..\\Program Files", driveC + "/a/Program Files"},
        {prefix, "D:\\games\\Foo", games + "/Foo"},
        {prefix, "  D:\\  ", games.substr(0, games.size() - 6)},
        {prefix, "C:", driveC},
        {prefix, "E:\\no link", ""},
        {prefix, "C:relative", ""},
        {prefix, "\\\\server\\share\\game", ""},
        {prefix, "Program Files\\x", ""},
        {prefix, "", ""},
        {home.path("bare-prefix"), "C:\\Games", noLinkPrefix + "/Games"},
        {home.path("bare-prefix"), "D:\\Games", ""},
        {home.path("no-prefix"), "C:\\Games", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(winePath(c.prefix, c.windows), c.expected) << c.windows;
}

// A scan asks for many paths through one folder: each folder is listed once, whatever the number
// of paths, and a name written in other case still finds the first entry in listing order.
TEST(WinePaths, EachFolderIsListedOncePerScan) {
    test::StoreHome home;
    const std::string prefix = home.winePrefix();
    const std::string games = home.folder(prefix + "/drive_c/GOG Games");
    for (int i = 0; i < 20; ++i) home.write(games + "/Game " + std::to_string(i) + "/game.exe", "MZ");
    home.folder(games + "/twin");
    home.folder(games + "/Twin");
    // Declared before paths, whose lister refers to it.
    std::map<std::string, int> listings;
    WinePaths paths([&](const std::string& folder) {
        ++listings[folder];
        return platform::readFolder(folder);
    });
    // The second round must be answered from the remembered listings alone.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            const std::string n = std::to_string(i);
            // Each part is written in another case than on disk, so the direct look fails and the
            // parent folder has to be listed.
            EXPECT_EQ(paths.resolve(prefix, "C:\\gog games\\GAME " + n + "\\GAME.EXE"), games + "/Game " + n + "/game.exe");
        }
    }
    // Neither folder is spelled "TWIN", so no exact name can decide between them.
    EXPECT_EQ(paths.resolve(prefix, "C:\\GOG GAMES\\TWIN"), games + "/Twin") << "the first in listing order";
    // Adds no listing: the games' folder is already known, and below the missing part nothing is
    // looked up.
    EXPECT_EQ(paths.resolve(prefix, "C:\\GOG Games\\missing\\x.exe"), games + "/missing/x.exe");
    // 1 for drive C, 1 for the games' folder and 20 for the game folders.
    EXPECT_EQ(listings.size(), 22u) << "drive C, the games' folder and each game's folder";
    for (const auto& [folder, count] : listings) EXPECT_EQ(count, 1) << folder;
}

}  // namespace
}  // namespace qn::storefronts
