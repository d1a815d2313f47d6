/*
 * Checks the path from a picture's file name to the covers a game is offered: reducing text to
 * words, walking folders into a map, indexing the pictures by word, and ranking those that fit.
 * The matching tests build their pictures in memory, so they need no disk; the folder walks run on
 * real files in a temporary directory. Expected lists are compared whole, so a missing, extra or
 * misplaced picture fails the test.
 */
#include "library/scan/cover_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "foundation/text.h"
#include "testing/temp_dir.h"

namespace qn::scanner {
namespace {

// Takes the words from the name by the same function the matcher relies on, so a change to the
// word rules shows in the matching tests too.
CoverImage picture(const std::string& name, int32_t order) {
    return CoverImage{"/covers/" + name + ".png", significantWords(name), order};
}

TEST(CoverFolders, SignificantWords) {
    struct Case {
        const char* text;
        std::set<std::string> words;
    };
    // Digits leave nothing behind: "01" gives an empty set, and "X3" adds neither "x3" nor "x".
    const Case cases[] = {
        {"cover", {}},
        {"Cover Art", {}},
        {"01", {}},
        {"Box Art", {"box"}},
        {"Super Mario World 2", {"super", "mario", "world"}},
        {"Pokémon_Édition Rouge", {"pokémon", "édition", "rouge"}},
        {"Mega-Man X3 game", {"mega", "man"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(significantWords(c.text), c.words);
    }
}

TEST(CoverFolders, EveryStopWordIsDroppedInAnyCase) {
    std::string text;
    for (const std::string& word : coverStopWords()) text += word + " " + toUpper(word) + " ";
    // Stop words count as whole words only: "Covered" and "Gamer" stay although "cover" and "game"
    // are dropped.
    EXPECT_EQ(significantWords(text + "Box Arts Covered Gamer Scans"),
              (std::set<std::string>{"box", "arts", "covered", "gamer", "scans"}));
}

TEST(CoverFolders, FindsFittingPicturesBestFirst) {
    const std::vector<CoverImage> pictures = {
        picture("Mario Kart", 1),           picture("Super Mario World 2", 2), picture("Super Mario World", 3),
        picture("Super Mario World USA", 4), picture("World", 5),               picture("Tetris", 6),
    };
    // The file name adds "usa" to the three title words. With Dice as twice the shared words over
    // the sum of both counts, "World" scores 2*1/(4+1) = 2/5, while "Mario Kart" is out because
    // the game lacks "kart".
    const std::vector<std::string> found =
        findCoverImages("Super Mario World", "/roms/Super Mario World (USA).sfc", pictures);
    // All four game words first (score 1), then three of four (6/7, the earlier order first), then one.
    EXPECT_EQ(found, (std::vector<std::string>{"/covers/Super Mario World USA.png", "/covers/Super Mario World 2.png",
                                               "/covers/Super Mario World.png", "/covers/World.png"}));
    // A word in a square-bracket tag does not count for the game, whereas the "USA" in round
    // brackets above does.
    EXPECT_EQ(findCoverImages("Tetris", "/roms/Tetris [T+Fre].nes", {picture("Fre", 1)}), std::vector<std::string>{});
    // A name of digits alone leaves the game without words, so no picture can fit.
    EXPECT_EQ(findCoverImages("1942", "/roms/1942.nes", pictures), std::vector<std::string>{});
}

TEST(CoverFolders, IndexFilesEachPictureOnceAndMatchesLikeTheFullWalk) {
    std::vector<CoverImage> pictures;
    const char* names[] = {"Zelda", "Zelda Link Past", "Link", "Past Link Zelda Awakening", "Metroid", "Zelda Metroid"};
    int32_t order = 0;
    for (const char* name : names) pictures.push_back(picture(name, ++order));
    // The index points into this vector, which must therefore outlive it and stay unchanged.
    const CoverIndex index = indexCovers(pictures);
    // The six pictures hold 12 words between them, so filing each under all its words would give
    // 12 here instead of 6.
    size_t filed = 0;
    for (const auto& [word, list] : index.byWord) filed += list.size();
    EXPECT_EQ(filed, pictures.size());
    EXPECT_EQ(findCoverImages("The Legend of Zelda - A Link to the Past", "/r/z.sfc", index),
              (std::vector<std::string>{"/covers/Zelda Link Past.png", "/covers/Zelda.png", "/covers/Link.png"}));
}

TEST(CoverFolders, CoverMapWalksFoldersByOrderDepthAndVisibility) {
    test::TempDir dir{"quarn-covers"};
    const std::string first = dir.file("first");
    const std::string second = dir.file("second");
    // The files are empty: pictures are expected to be indexed by name and place, not by content.
    test::writeTestFile(second + "/Zelda.png", "");
    test::writeTestFile(first + "/ZELDA.PNG.jpg", "");
    // A stop word is all this name has, so the picture has no words and must be left out.
    test::writeTestFile(first + "/cover.png", "");
    test::writeTestFile(first + "/notes.txt", "");
    test::writeTestFile(first + "/.hidden/Hidden.png", "");
    // Folder "6" lies six levels below the start and is still listed; "7" on the next line is one
    // level too deep.
    test::writeTestFile(first + "/1/2/3/4/5/6/Deep Six.png", "");
    test::writeTestFile(first + "/1/2/3/4/5/6/7/Deep Seven.png", "");
    auto folder = [](const std::string& id, const std::string& emulator, const std::string& path, int32_t sortOrder,
                     const std::string& purpose) {
        GameFolder f;
        f.id = id;
        f.emulatorID = emulator;
        f.folderPath = path;
        f.sortOrder = sortOrder;
        f.folderPurpose = purpose;
        return f;
    };
    // "EMU-A" and "emu-a" must merge under one key, with the folder of sortOrder 1 first although
    // it is passed second. A blank emulator id, a missing folder and another purpose must each
    // leave no key at all.
    const CoverMap map = coverMap({
        folder("a", "EMU-A", second, 2, "covers"),
        folder("b", "emu-a", first, 1, "covers"),
        folder("c", "", first, 0, "covers"),
        folder("d", "EMU-B", dir.file("missing"), 0, "covers"),
        folder("e", "EMU-C", first, 0, "games"),
    });
    ASSERT_EQ(map.size(), 1u);
    const std::vector<CoverImage>& images = map.at("emu-a");
    std::vector<std::string> paths;
    for (const CoverImage& image : images) paths.push_back(image.path.substr(dir.path().size()));
    EXPECT_EQ(paths, (std::vector<std::string>{"/first/1/2/3/4/5/6/Deep Six.png", "/first/ZELDA.PNG.jpg",
                                               "/second/Zelda.png"}));
    // The inner "PNG" of "ZELDA.PNG.jpg" must not remain as a word, or no game without it would
    // fit.
    EXPECT_EQ(images[1].words, (std::set<std::string>{"zelda"}));
    // Numbering runs on across the folders of one emulator: two pictures from the first, then 3 in
    // the second.
    EXPECT_EQ(images[2].order, 3);
}

// Links that lead back up the tree: each folder is listed once, each picture found once, however
// many paths of links reach it (without that, the walk grows as the links to the power of its depth).
TEST(CoverFolders, LinksBackUpTheTreeAreFollowedOnce) {
    test::TempDir dir{"quarn-covers"};
    const std::string covers = dir.file("covers");
    test::writeTestFile(covers + "/Zelda.png", "");
    test::writeTestFile(covers + "/boxes/Mario.png", "");
    for (int i = 0; i < 4; ++i) {
        const std::string up = covers + "/up" + std::to_string(i);
        const std::string down = covers + "/boxes/again" + std::to_string(i);
        ASSERT_EQ(::symlink(covers.c_str(), up.c_str()), 0);
        // A relative target is resolved from the folder holding the link, so ".." in "boxes" leads
        // back to the covers folder.
        ASSERT_EQ(::symlink("..", down.c_str()), 0);
    }
    std::vector<DirEntry> files;
    listFilesRecursive(covers, 0, files);
    std::vector<std::string> names;
    for (const DirEntry& file : files) names.push_back(file.name);
    // Sorting takes the listing order out of the comparison but keeps duplicates, so a picture
    // found twice still fails.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mario.png", "Zelda.png"}));
}

}  // namespace
}  // namespace qn::scanner
