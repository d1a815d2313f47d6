// Scans of real folder trees into a real library database.
#include "library/scan/scanner.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/paths.h"
#include "library/model/test_support/seed.h"
#include "library/scan/test_support/scan_test_support.h"
#include "platform/files.h"

namespace qn::scanner {
namespace {

// Lets a test run as root see permissions as everyone else does, for as long as it lives.
class WithoutPermissionOverride {
public:
    // Clears two bits of the effective set and leaves the permitted set as it was, which is what
    // lets the destructor raise them again. Capabilities belong to a thread, so the object has to
    // end on the thread that built it.
    WithoutPermissionOverride() {
        // When the sets cannot be read, active_ stays false and the destructor leaves the thread
        // alone instead of writing the zeroed saved_.
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both bits have to go: either capability alone lets a process list a folder whose mode
        // forbids it. Their numbers are below 32, so they lie in the first of the two words.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }

private:
    // The version 3 header goes with two data structs, 64 capabilities in 32-bit halves, hence the
    // arrays of two. Process id 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// A test seeds emulators and folders, touches files in a tree, scans, and reads the games back
// from the store. Many end with a second scan that must equal ScanResult{}: a scan has to leave a
// library that the next one finds nothing to change in.
class Scanner : public test::ScanFixture {
protected:
    ScanResult rescan() { return scan(); }

    // A path without a game is recorded as a failure that does not stop the test, and an empty
    // game is returned, so the checks that follow fail by value instead of reading through a null
    // pointer. Tests that change a game copy it first.
    const Game& game(const std::string& relative) {
        const Game* g = gameAt(relative);
        EXPECT_TRUE(g) << relative;
        // Static, because the reference returned must outlive the call.
        static const Game none;
        return g ? *g : none;
    }

    // An emulator that links multi-disc sets by itself, with its game folder "psx".
    void addAutoLinkingEmulator() {
        test::seed(store, Emulator{.id = "PSX", .name = "Duck", .supportedFileTypesCSV = "chd",
                                   .autoLinkMultiDiscGames = true, .screenScraperSystemId = 57});
        addFolder({.emulatorID = "PSX", .folderPath = "psx"});
    }

    void block(const std::string& relative) {
        // json::array keeps the outer braces a list. Inside it the pairs that start with a string
        // become one object, so the setting is a list holding this single game.
        Settings::instance().set("Library.BlockedGames",
                                 nlohmann::json::array({{{"key", pathKey(path(relative))}, {"path", path(relative)},
                                                         {"title", "x"}, {"sourceName", "Emu"}, {"removedAt", 1.0}}}));
    }
};

// Without a game folder there is nothing to count, and a result of zeros yields no lines rather
// than a line saying so.
TEST_F(Scanner, EmptyLibraryGivesZerosAndNoLines) {
    EXPECT_EQ(rescan(), ScanResult{});
    EXPECT_TRUE(summaryLines(ScanResult{}).empty());
}

TEST_F(Scanner, SummaryLinesNameEachNonZeroCountInOrder) {
    ScanResult nested;
    nested.removedNested = 3;
    EXPECT_EQ(summaryLines(nested), (std::vector<std::string>{"Collapsed 3 extra file(s) inside game folders"}));
    // Filled by position, so this depends on the order in which the counts are declared: the fifth
    // value, 5, must come out as the missing games. skippedNotUtf8 is not among the seven and
    // stays zero, so its line is absent below.
    ScanResult all{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(summaryLines(all),
              (std::vector<std::string>{"Added 1 game(s)", "Updated 2 game(s)", "Linked 3 cover image(s)",
                                        "Linked 4 multi-disc set(s)", "Removed 5 missing game(s)",
                                        "Collapsed 6 extra file(s) inside game folders", "Skipped 7 blocked game(s)"}));
}

// Covers what counts as a game in one folder, and the order, title, owner and platform hint the
// new games get.
TEST_F(Scanner, RecognisesGamesOfARootInNameOrder) {
    test::seed(store, Emulator{.id = "SNES", .name = "Snes Box", .screenScraperSystemId = 4});
    addFolder({.emulatorID = "SNES", .folderPath = "snes"});
    for (const char* file : {"snes/Zelda.sfc", "snes/Mario.SFC", "snes/mario.sfc", "snes/.Hidden.sfc", "snes/readme.txt",
                             "snes/Game (USA).cue", "snes/Game (USA) (Track 1).bin", "snes/Game (USA) (Track 2).bin",
                             "snes/Sonic.bin", "snes/Folder Game/Folder Game.cue", "snes/Folder Game/Folder Game.bin",
                             "snes/.secret/Hidden.sfc", "snes/Notes/notes.txt"}) {
        touch(file);
    }
    const ScanResult result = rescan();
    // Of the 13 files seven give no game: two hidden ones (a dot file and a file in a dot folder),
    // two text files, two tracks of the sheet "Game (USA).cue", and the .bin beside the sheet in
    // "Folder Game". That leaves six.
    EXPECT_EQ(result.added, 6);
    struct Expected {
        const char* path;
        const char* title;
        // Counted from 1 through the whole game folder, with loose files and subfolders in one
        // sequence: "Folder Game" comes first by its name, not because it is a folder.
        int32_t sortOrder;
    };
    // Sonic.bin stays a game: the cue sheet beside it belongs to another game.
    const Expected expected[] = {
        {"snes/Folder Game/Folder Game.cue", "Folder Game", 1},
        {"snes/Game (USA).cue", "Game (USA)", 2},
        {"snes/Mario.SFC", "Mario", 3},  // names equal but for case: bytes decide
        {"snes/mario.sfc", "mario", 4},
        {"snes/Sonic.bin", "Sonic", 5},
        {"snes/Zelda.sfc", "Zelda", 6},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(game(e.path).title, e.title);
        EXPECT_EQ(game(e.path).sortOrder, e.sortOrder);
        EXPECT_EQ(game(e.path).emulatorIDString, "SNES");
        EXPECT_EQ(game(e.path).platformHint, "Super Nintendo");
    }
    // Also catches a game that was stored without being counted in the result.
    EXPECT_EQ(store.games.size(), 6u);
}

// A title differing from the file name must survive a scan, since the scan cannot tell a scraped
// or typed name from a mistake. A blank title is the exception at the end.
TEST_F(Scanner, UnchangedRescanWritesNothingAndKeepsTitles) {
    test::seed(store, Emulator{.id = "NES", .name = "Nes Box", .supportedFileTypesCSV = "nes",
                               .screenScraperSystemId = 3});
    addFolder({.emulatorID = "NES", .folderPath = "nes"});
    touch("nes/Tetris (USA).nes");
    touch("nes/Metroid.nes");
    EXPECT_EQ(rescan().added, 2);
    Game renamed = game("nes/Tetris (USA).nes");
    renamed.title = "Tetris";  // as a scrape or the user would name it
    store.upsertGame(renamed);

    // A result of zeros could hide a write that no count reports, so the store's change counter is
    // compared as well.
    const uint64_t before = store.changeCounter;
    EXPECT_EQ(rescan(), ScanResult{});
    EXPECT_EQ(store.changeCounter, before);
    // The file's stem is still "Tetris (USA)": the scan did not put it back over the shorter
    // title.
    EXPECT_EQ(game("nes/Tetris (USA).nes").title, "Tetris");

    touch("nes/Zelda.nes");
    const ScanResult grown = rescan();
    EXPECT_EQ(grown.added, 1);
    // One new file must not touch the two games already there.
    EXPECT_EQ(grown.updated, 0);
    // Two games were there before, so the new one gets 3. Zelda is also last by name, after
    // Metroid and Tetris.
    EXPECT_EQ(game("nes/Zelda.nes").sortOrder, 3);

    // A blank title is no name anybody chose: the scan gives the file's stem again.
    Game blank = game("nes/Metroid.nes");
    blank.title = " ";
    store.upsertGame(blank);
    // Putting the stem back counts as an update, although the owner did not change.
    EXPECT_EQ(rescan().updated, 1);
    EXPECT_EQ(game("nes/Metroid.nes").title, "Metroid");
}

// Five games lie in the folder of emulator A, each with a different owner before the scan: none, a
// stranger, a linked emulator, A itself, and A in the wrong letter case.
TEST_F(Scanner, ClaimsReassignsAndLeavesLinkedOwners) {
    // scan() takes this lock too, on the same thread, so the test relies on a mutex that its
    // holder may lock again.
    StoreLock lock(store.mutex);
    // A and B share the link group "G"; C, seeded below, is in no group. That is the whole
    // difference between the games "linked" and "other", as the three emulators take the same
    // files.
    test::seed(store, Emulator{.id = "A", .name = "Alpha", .supportedFileTypesCSV = "nes", .screenScraperSystemId = 3,
                               .linkGroupIDString = "G", .isLinkGroupDefault = true});
    test::seed(store, Emulator{.id = "B", .name = "Bravo", .supportedFileTypesCSV = "nes", .screenScraperSystemId = 3,
                               .linkGroupIDString = "G"});
    test::seed(store, Emulator{.id = "C", .name = "Charlie", .supportedFileTypesCSV = "nes",
                               .screenScraperSystemId = 3});
    addFolder({.emulatorID = "A", .folderPath = "nes"});
    for (const char* file : {"nes/Loose.nes", "nes/Other.nes", "nes/Linked.nes", "nes/Own.nes", "nes/Case.nes"}) touch(file);
    addGame({.id = "loose", .title = "Loose", .romPath = "nes/Loose.nes"});
    addGame({.id = "other", .title = "Other", .romPath = "nes/Other.nes", .emulatorIDString = "C"});
    addGame({.id = "linked", .title = "Linked", .romPath = "nes/Linked.nes", .emulatorIDString = "B"});
    addGame({.id = "own", .title = "Own", .romPath = "nes/Own.nes", .emulatorIDString = "A",
             .platformHint = "Nintendo NES"});
    addGame({.id = "case", .title = "Case", .romPath = "nes/Case.nes", .emulatorIDString = "a"});

    const ScanResult result = rescan();
    // The five files already have games, so claiming one changes its record and adds no second
    // game for the path.
    EXPECT_EQ(result.added, 0);
    // Five games less "own", whose owner and hint are right already, makes 4.
    EXPECT_EQ(result.updated, 4);  // loose, other, linked (hint only), case (id's letter case and hint)
    EXPECT_EQ(game("nes/Loose.nes").emulatorIDString, "A");
    EXPECT_EQ(game("nes/Loose.nes").platformHint, "Nintendo NES");
    EXPECT_EQ(game("nes/Other.nes").emulatorIDString, "A");
    // B keeps its game although the folder is A's, because the two are linked. The missing hint is
    // still filled in, which is why this game counts as updated.
    EXPECT_EQ(game("nes/Linked.nes").emulatorIDString, "B");
    EXPECT_EQ(game("nes/Linked.nes").platformHint, "Nintendo NES");
    EXPECT_EQ(game("nes/Case.nes").emulatorIDString, "A");
    EXPECT_EQ(rescan(), ScanResult{});
}

// Each file or seeded game here meets a different rule: kept, blocked, below an exclusion, gone
// from disk, or renamed on disk.
TEST_F(Scanner, BlockedExcludedAndStaleGames) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    addFolder({.emulatorID = "E", .folderPath = "roms/excluded", .folderPurpose = "excludes"});
    addFolder({.emulatorID = "E", .folderPath = "other"});
    // a game folder inside an exclusion is not listed
    addFolder({.emulatorID = "E", .folderPath = "roms/excluded/inner"});
    touch("roms/Kept.sfc");
    touch("roms/Blocked.sfc");
    touch("roms/excluded/Hidden.sfc");
    touch("roms/excluded/inner/Inner.sfc");
    addGame({.id = "old-excluded", .title = "old-excluded", .romPath = "roms/excluded/Old.sfc",
             .emulatorIDString = "E"});
    addGame({.id = "gone", .title = "gone", .romPath = "roms/Gone.sfc", .emulatorIDString = "E"});
    // A file renamed on disk is not followed: Before.sfc goes as a game its folder no longer
    // produces, and After.sfc comes in as a new one.
    addGame({.id = "renamed", .title = "renamed", .romPath = "other/Before.sfc", .emulatorIDString = "E"});
    touch("other/After.sfc");
    block("roms/Blocked.sfc");

    const ScanResult result = rescan();
    EXPECT_EQ(result.added, 2);  // Kept, After
    // A blocked file is counted as skipped and not as added, so the two counts do not overlap.
    EXPECT_EQ(result.skippedBlocked, 1);
    EXPECT_EQ(result.removedNested, 2);  // Gone and Before: their folders no longer produce them
    EXPECT_EQ(result.removedMissing, 0);
    // Three games were seeded and none is left, while two removals are counted. The third,
    // "old-excluded", lay below the exclusion, and its removal shows in neither count.
    std::vector<std::string> paths = gamePaths();
    // Sorted first, so that the check does not depend on the order of the games in the store.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"other/After.sfc", "roms/Kept.sfc"}));
}

// A RomM download of several files lands in a folder of its own in the game folder. An emulator
// that cannot open those files finds no game there, yet the folder is the downloaded game's: the
// next scans keep it, until its files are gone. A folder nobody downloaded is a stale game as ever.
TEST_F(Scanner, ARommDownloadedFolderKeepsItsGame) {
    StoreLock lock(store.mutex);
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    // The emulator takes sfc files, so neither folder of chd files gives a game by itself. What
    // decides below is the record of the game, not the content of its folder.
    touch("roms/Disc Game/Disc Game (Disc 1).chd");
    touch("roms/Disc Game/Disc Game (Disc 2).chd");
    touch("roms/Other/Other.chd");
    // This game and "plain" both have a folder as their path and the same owner. They differ in
    // the RomM fields, and those are what keeps this one.
    addGame({.id = "downloaded", .title = "Disc Game", .romPath = "roms/Disc Game", .emulatorIDString = "E",
             .rommStatus = "in_romm", .rommRomID = 7, .rommHasMultipleFiles = true, .rommImported = false});
    addGame({.id = "plain", .title = "Other", .romPath = "roms/Other", .emulatorIDString = "E"});

    ScanResult result = rescan();
    EXPECT_EQ(result.removedNested, 1);
    EXPECT_EQ(result.removedMissing, 0);
    EXPECT_TRUE(store.findGame("downloaded"));
    EXPECT_FALSE(store.findGame("plain"));
    EXPECT_EQ(rescan(), ScanResult{});

    std::filesystem::remove_all(path("roms/Disc Game"));
    result = rescan();
    // The sum is checked because either step of the scan may be the one that removes the game;
    // what matters is that it goes exactly once.
    EXPECT_EQ(result.removedNested + result.removedMissing, 1);
    EXPECT_FALSE(store.findGame("downloaded"));
}

// Failing to read a folder must not be taken for finding it empty, or a locked folder would cost
// the user its games.
TEST_F(Scanner, FolderThatCannotBeListedKeepsItsGames) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc,cue"});
    addFolder({.emulatorID = "E", .folderPath = "locked"});
    addFolder({.emulatorID = "E", .folderPath = "open"});
    touch("locked/A.sfc");
    touch("open/Loose.sfc");
    touch("open/Game Folder/Game.cue");
    // Must hold before the folders are locked: the final count of 3 says something only if three
    // games were there to lose.
    ASSERT_EQ(rescan().added, 3);

    // Locks two levels: a whole game folder, and one game's own folder inside a game folder that
    // can still be read.
    chmod(path("locked").c_str(), 0);
    chmod(path("open/Game Folder").c_str(), 0);
    // Declared outside the block so that the scan runs with the capabilities lowered and the
    // checks run after they are back.
    ScanResult result;
    {
        WithoutPermissionOverride asUser;
        // If the folder can still be read, the scan would find its files, return zeros and pass
        // without having tested anything, so the test is skipped instead.
        if (platform::readFolder(path("locked"))) GTEST_SKIP() << "folder permissions are not enforced here";
        result = rescan();
    }
    // The scan further down has to read the folder again, so the modes go back before the checks.
    chmod(path("locked").c_str(), 0755);
    chmod(path("open/Game Folder").c_str(), 0755);
    EXPECT_EQ(result, ScanResult{});
    EXPECT_EQ(store.games.size(), 3u);

    // Once readable again, a folder that really is empty loses its games.
    std::filesystem::remove(path("locked/A.sfc"));
    // The same folder, now readable and empty, is an answer and no longer a failure: its one game
    // goes.
    EXPECT_EQ(rescan().removedNested, 1);
}

// Covers the games that no listing of a folder settles: files outside the folders, a folder that
// is absent, a deleted emulator, and games that do not come from a folder.
TEST_F(Scanner, ClosingChecksRemoveOutsideAndMissingGames) {
    StoreLock lock(store.mutex);
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    addFolder({.emulatorID = "E", .folderPath = "absent"});  // a folder that is not there keeps its games
    touch("roms/Here.sfc");
    // This file exists, so "outside" is removed for where it lies and not for being missing. The
    // other paths below "elsewhere" are never created.
    touch("elsewhere/Outside.sfc");
    struct Case {
        const char* id;
        const char* emulator;
        const char* path;    // below the tree, or a virtual path when the game has a source
        const char* source;  // storefront key
        bool romm;
        bool kept;
    };
    // "outside" and "orphan-present" share one path and differ by owner: E has folders and the
    // file is in none of them, whereas the emulator "DELETED" has none to compare with, so there
    // the file's presence decides. "store", "romm" and "pc" stay although nothing is on disk: one
    // has a source, one was imported from RomM, one has no emulator.
    const Case cases[] = {
        {"here", "E", "roms/Here.sfc", "", false, true},
        {"outside", "E", "elsewhere/Outside.sfc", "", false, false},  // file there, folder not
        {"absent", "E", "absent/Away.sfc", "", false, true},
        {"orphan-missing", "DELETED", "elsewhere/Gone.sfc", "", false, false},
        {"orphan-present", "DELETED", "elsewhere/Outside.sfc", "", false, true},
        {"store", "E", "storefront/steam/10", "steam", false, true},
        {"romm", "E", "elsewhere/Server.sfc", "", true, true},
        {"pc", "", "elsewhere/Gone.exe", "", false, true},
    };
    for (const Case& c : cases) {
        // The first character tells whether a source is set. With one the path gets a leading
        // slash and becomes "/storefront/steam/10"; without one it stays relative to the test's
        // tree.
        Game g = addGame({.id = c.id, .title = c.id, .romPath = c.source[0] ? "/" + std::string(c.path) : c.path,
                          .emulatorIDString = c.emulator});
        // The source and the RomM mark are set on the copy addGame returned, so it has to be
        // stored a second time before the scan sees them.
        g.librarySourceID = c.source;
        if (c.romm) g.rommImported = true;
        store.upsertGame(g);
    }
    const ScanResult result = rescan();
    // These are "outside" and "orphan-missing".
    EXPECT_EQ(result.removedMissing, 2);
    for (const Case& c : cases) EXPECT_EQ(store.findGame(c.id) != nullptr, c.kept) << c.id;
}

TEST_F(Scanner, TrackFilesOfANewSheetCollapseIntoTheirGame) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "bin,cue"});
    addFolder({.emulatorID = "E", .folderPath = "psx"});
    // With no sheet in the folder yet, both .bin files are games of their own.
    touch("psx/Game.bin");
    touch("psx/Cart.bin");
    ASSERT_EQ(rescan().added, 2);
    // The sheet names Game.bin as its track. Cart.bin appears in no sheet, so it must stay a game
    // after the next scan.
    touch("psx/Game.cue", "FILE \"Game.bin\" BINARY\n");
    const ScanResult result = rescan();
    // The net effect is an exchange: the sheet comes in as one game and its track goes as one,
    // leaving two games as before.
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.removedNested, 1);
    EXPECT_TRUE(gameAt("psx/Game.cue"));
    EXPECT_FALSE(gameAt("psx/Game.bin"));
    EXPECT_TRUE(gameAt("psx/Cart.bin"));

    // A tagged track already in the library collapses even without a scan of its folder.
    addGame({.id = "track", .title = "track", .romPath = "psx/Game (Track 2).bin", .emulatorIDString = "E"});
    // The sheet does not name this file; its "(Track 2)" tag is what marks it as part of "Game".
    // It exists on disk, so it is not removed for being missing.
    touch("psx/Game (Track 2).bin");
    EXPECT_EQ(rescan().removedNested, 1);
}

// The folder of B lies inside the folder of A, and the two are linked but take different files. A
// game that A can no longer account for goes to B if B's folder produces it, and is removed
// otherwise.
TEST_F(Scanner, LinkedEmulatorsHandOverAndRemoveLeftovers) {
    StoreLock lock(store.mutex);
    test::seed(store, Emulator{.id = "A", .name = "Alpha", .supportedFileTypesCSV = "sfc", .screenScraperSystemId = 4,
                               .linkGroupIDString = "G"});
    test::seed(store, Emulator{.id = "B", .name = "Bravo", .supportedFileTypesCSV = "smc", .screenScraperSystemId = 4,
                               .linkGroupIDString = "G"});
    addFolder({.emulatorID = "A", .folderPath = "a"});
    addFolder({.emulatorID = "B", .folderPath = "a/sub"});
    touch("a/sub/Handed.smc");  // inside A's folder, but only B takes smc files
    addGame({.id = "handed", .title = "Handed", .romPath = "a/sub/Handed.smc", .emulatorIDString = "A",
             .platformHint = "Super Nintendo", .sortOrder = 1});
    // No such file exists in either folder, so there is no linked emulator to hand this one to.
    addGame({.id = "gone", .title = "Gone", .romPath = "a/Gone.sfc", .emulatorIDString = "A", .sortOrder = 2});

    const ScanResult result = rescan();
    // The handed game keeps its record and changes owner, so it counts as an update, not as a
    // removal and an addition.
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.removedNested, 1);
    EXPECT_EQ(game("a/sub/Handed.smc").emulatorIDString, "B");
    EXPECT_FALSE(store.findGame("gone"));
    EXPECT_EQ(rescan(), ScanResult{});
}

// First a picture is offered to a game as it is added, then another to the same game on a later
// scan.
TEST_F(Scanner, CoverPicturesAreOfferedToNewAndExistingGames) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    // The id is in lower case on purpose: a cover folder belongs to its emulator whatever the
    // letter case.
    addFolder({.emulatorID = "e", .folderPath = "covers", .folderPurpose = "covers"});
    touch("roms/Super Mario World (USA).sfc");
    touch("covers/Super Mario World.png");
    ASSERT_EQ(rescan().added, 1);
    // The picture's name lacks the "(USA)" of the file, and still matches.
    EXPECT_EQ(game("roms/Super Mario World (USA).sfc").coverImageOptions,
              std::vector<std::string>{path("covers/Super Mario World.png")});
    // Pictures found on disk become options to choose from; the scan does not make one the game's
    // cover.
    EXPECT_EQ(game("roms/Super Mario World (USA).sfc").coverImageURLString, "");

    // Tests a looser match, one folder deeper: "Mario World USA" is not the start of the game's
    // name but shares its words.
    touch("covers/boxes/Mario World USA.jpg");
    EXPECT_EQ(rescan().coversLinked, 1);
    // The new picture joins the first one and does not replace it.
    EXPECT_EQ(game("roms/Super Mario World (USA).sfc").coverImageOptions.size(), 2u);
    EXPECT_EQ(rescan(), ScanResult{});
}

// A rescan remembers each game's pictures by game, also when the games before it in the list
// are gone: a game that lost its cover options gets its own pictures back, not another's.
TEST_F(Scanner, RememberedPicturesFollowTheGameWhenTheListShifts) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    addFolder({.emulatorID = "E", .folderPath = "covers", .folderPurpose = "covers"});
    // Alpha comes before Zelda and has no picture, so Zelda is second in the list when the first
    // scan ends.
    touch("roms/Alpha.sfc");
    touch("roms/Zelda.sfc");
    touch("covers/Zelda.png");
    ASSERT_EQ(rescan().added, 2);
    ASSERT_EQ(game("roms/Zelda.sfc").coverImageOptions, std::vector<std::string>{path("covers/Zelda.png")});

    // With Alpha gone Zelda moves up to first place. Pictures remembered by position would now
    // give it Alpha's empty set.
    std::filesystem::remove(path("roms/Alpha.sfc"));
    {
        // The block ends the lock before the next scan, and the cleared options are stored without
        // any change to the picture on disk.
        StoreLock lock(store.mutex);
        Game zelda = game("roms/Zelda.sfc");
        zelda.coverImageOptions.clear();
        ASSERT_TRUE(store.upsertGame(zelda));
    }
    const ScanResult result = rescan();
    // Alpha goes in the same scan that restores Zelda's picture, so the list shifts while the
    // remembered pictures are in use.
    EXPECT_EQ(result.removedNested, 1);
    EXPECT_EQ(result.coversLinked, 1);
    EXPECT_EQ(game("roms/Zelda.sfc").coverImageOptions, std::vector<std::string>{path("covers/Zelda.png")});
    EXPECT_EQ(rescan(), ScanResult{});
}

// Nested cover folders index the same picture twice; a new game holds it once.
TEST_F(Scanner, APictureIndexedTwiceIsOfferedOnce) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    addFolder({.emulatorID = "E", .folderPath = "covers", .folderPurpose = "covers"});
    // Inside the cover folder above, so the walk of either one reaches Zelda.png.
    addFolder({.emulatorID = "E", .folderPath = "covers/boxes", .folderPurpose = "covers"});
    touch("roms/Zelda.sfc");
    touch("covers/boxes/Zelda.png");
    ASSERT_EQ(rescan().added, 1);
    // Comparing the whole list, not its first entry, is what would reveal the duplicate.
    EXPECT_EQ(game("roms/Zelda.sfc").coverImageOptions, std::vector<std::string>{path("covers/boxes/Zelda.png")});
    EXPECT_EQ(rescan(), ScanResult{});
}

// No file types are given to this emulator, so the choice of the .iso over the .bin comes from the
// scan's own rules for it.
TEST_F(Scanner, Ps3ModeTakesIsoFilesAndGameFolders) {
    test::seed(store, Emulator{.id = "PS3", .name = "RPCS3"});
    addFolder({.emulatorID = "PS3", .folderPath = "ps3"});
    touch("ps3/Disc Game.iso");
    touch("ps3/Other.bin");
    touch("ps3/Folder/USRDIR/EBOOT.BIN");  // no PARAM.SFO: no game
    const ScanResult result = rescan();
    EXPECT_EQ(result.added, 1);
    EXPECT_TRUE(gameAt("ps3/Disc Game.iso"));
}

// Both pairs of files share a name before the brackets. A disc number makes one pair a set; a
// region does not.
TEST_F(Scanner, DiscsOfAnAutoLinkingEmulatorBecomeOneSet) {
    addAutoLinkingEmulator();
    touch("psx/FF7 (USA) (Disc 1).chd");
    touch("psx/FF7 (USA) (Disc 2).chd");
    touch("psx/Tetris (USA).chd");
    touch("psx/Tetris (JPN).chd");
    const ScanResult result = rescan();
    EXPECT_EQ(result.added, 4);
    // Counts sets and not discs: two linked files give 1.
    EXPECT_EQ(result.discSetsLinked, 1);
    // The USA and JPN files of Tetris are two releases of one game, so neither may be drawn into a
    // set.
    EXPECT_EQ(game("psx/Tetris (USA).chd").discGroupIDString, "");
    EXPECT_FALSE(game("psx/FF7 (USA) (Disc 2).chd").discGroupIDString.empty());
    EXPECT_EQ(rescan(), ScanResult{});
}

// A rescan of an unchanged library skips linking discs; a game the user renamed into a disc
// of a set in between is linked all the same.
TEST_F(Scanner, ADiscNamedBetweenScansIsLinked) {
    addAutoLinkingEmulator();
    touch("psx/FF7 (USA) (Disc 1).chd");
    // "(Second)" carries no disc number, so the first scan has nothing to pair with Disc 1.
    touch("psx/FF7 (USA) (Second).chd");
    ASSERT_EQ(rescan().discSetsLinked, 0);
    // The unchanged scan comes before the rename on purpose: it is the one that may skip the
    // linking, and the rename has to undo that.
    ASSERT_EQ(rescan(), ScanResult{});
    {
        StoreLock lock(store.mutex);
        Game second = game("psx/FF7 (USA) (Second).chd");
        // Only the display name changes while the file stays "(Second).chd", so the linking has to
        // go by the name shown and the scan has to notice a change that no folder shows.
        second.libraryDisplayName = "FF7 (USA) (Disc 2)";
        ASSERT_TRUE(store.upsertGame(second));
    }
    EXPECT_EQ(rescan().discSetsLinked, 1);
    // Disc 1 was not edited, yet it gets its group as well: the link is written to both games.
    EXPECT_FALSE(game("psx/FF7 (USA) (Disc 1).chd").discGroupIDString.empty());
    EXPECT_EQ(rescan(), ScanResult{});
}

TEST_F(Scanner, FileNamesThatAreNotUtf8AreLeftOut) {
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    // A lone E9 byte followed by a dot is Latin-1 and not UTF-8. Linux accepts it in a file name,
    // so the scan does meet such files.
    touch("roms/Caf\xE9.sfc");
    touch("roms/Good.sfc");
    // The bad name costs its own file alone: the scan neither throws nor drops the good file
    // beside it.
    EXPECT_EQ(rescan().added, 1);
    EXPECT_TRUE(gameAt("roms/Good.sfc"));
}

}  // namespace
}  // namespace qn::scanner
