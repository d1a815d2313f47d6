/*
 * Builds small folder trees and checks which image findLocalCover picks for a game, or that it
 * picks none. The table covers scoring, ties, the depth of the climb and the names that are left
 * out. The last two tests share one CoverFolderListings between calls and use its count to show
 * when folders are read.
 */
#include "covers/local_cover.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qn::covers {
namespace {

class LocalCover : public ::testing::Test {
protected:
    std::string path(const std::string& relative) const { return dir.file(relative); }
    // One byte is enough as content, since the search goes by names and never opens an image.
    void touch(std::initializer_list<const char*> files) {
        for (const char* name : files) test::writeTestFile(path(name), "x");
    }
    test::TempDir dir{"quarn-local-cover"};
};

TEST_F(LocalCover, TheBestScoringImageNearTheGameWins) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* game;
        const char* title;
        const char* stem;
        const char* expected;
    };
    // A shared word is worth 10 and the whole stem 8. In the second case both images share
    // "super", "metroid" and "usa" for 30, but only the one higher up contains "super metroid
    // (usa)" and reaches 38. On equal scores the first image met stays, so search order and
    // listing order decide.
    const Case cases[] = {
        {"two shared words in a covers sub-folder; the tagged stem is not in the image's name",
         {"lib/snes/covers/Super Metroid.png", "lib/snes/covers/Metroid Fusion.png"},
         "lib/snes/Super Metroid (USA).sfc", "Super Metroid", "Super Metroid (USA)",
         "lib/snes/covers/Super Metroid.png"},
        {"the whole stem in a name outweighs the nearer folder",
         {"lib/snes/covers/Super Metroid USA.png", "lib/Super Metroid (USA) front.jpg"},
         "lib/snes/Super Metroid (USA).sfc", "Super Metroid", "Super Metroid (USA)",
         "lib/Super Metroid (USA) front.jpg"},
        {"equal scores: the nearer folder", {"lib/Chrono Trigger.png", "lib/snes/art/Chrono Trigger.webp"},
         "lib/snes/Chrono Trigger.sfc", "Chrono Trigger", "", "lib/snes/art/Chrono Trigger.webp"},
        {"equal scores: natural name order", {"g/Chrono Trigger 10.png", "g/Chrono Trigger 9.png"},
         "g/Chrono Trigger.sfc", "Chrono Trigger", "", "g/Chrono Trigger 9.png"},
        {"a folder game searches itself first", {"g/Zelda Link/boxart.png", "g/Zelda Link/Zelda Link.png", "g/Zelda Link.png"},
         "g/Zelda Link", "Zelda Link", "Zelda Link", "g/Zelda Link/Zelda Link.png"},
        {"hidden images and hidden cover folders are left out; upper-case extensions count",
         {"g/.Secret Mana.png", "g/.covers/Secret Mana.png", "g/media/SECRET MANA.PNG"},
         "g/Secret Mana.sfc", "Secret Mana", "", "g/media/SECRET MANA.PNG"},
        {"other folders and non-image files are not searched",
         {"g/extras/Secret Mana.png", "g/Secret Mana.txt", "g/Secret Mana.svg"},
         "g/Secret Mana.sfc", "Secret Mana", "", ""},
        {"three levels at most", {"a/Far Away.png", "a/b/c/d/readme.txt"}, "a/b/c/d/Far Away.iso", "Far Away", "", ""},
        {"three levels reached", {"b/Far Away.png", "b/c/d/readme.txt"}, "b/c/d/Far Away.iso", "Far Away", "",
         "b/Far Away.png"},
        {"words of one or two letters never score", {"g/Ys II.png"}, "g/Ys.pce", "Ys", "", ""},
        {"TIFF, HEIC and AVIF are images too", {"g/Tif Game.tiff", "g/Heic Game.heic", "g/Avif Game.avif"},
         "g/Heic Game.iso", "Heic Game", "", "g/Heic Game.heic"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case in a tree of its own, four levels deep so the climb never leaves it.
        const std::string tree = "case" + std::to_string(++n) + "/x/y/z/";
        // The game file itself is not written: a name that is neither listed nor a folder leads to
        // its parent. The readme files exist only to create the deep folders.
        for (const char* name : c.files) test::writeTestFile(path(tree + name), "x");
        const std::string result = findLocalCover(path(tree + c.game), c.title, c.stem);
        // The tree's prefix is cut off to compare relative paths. An empty result is handled
        // apart, because substr beyond its end would throw.
        EXPECT_EQ(result.empty() ? "" : result.substr(path(tree).size()), c.expected) << c.what;
    }
}

TEST_F(LocalCover, NothingToCompareListsNoFolder) {
    // The image is named exactly like the game, so only the rule on short words keeps it from
    // matching.
    touch({"g/Ys.png"});
    CoverFolderListings listings;
    EXPECT_EQ(findLocalCover(path("g/Ys.pce"), "Ys", "", listings), "");
    EXPECT_EQ(listings.foldersListed(), 0u) << "a title of short words and no stem asks for no listing";
    // The empty path and the RomM path come with usable words, so here it is the path that ends
    // the search before a listing.
    EXPECT_EQ(findLocalCover("", "Some Game", "Some Game", listings), "");
    EXPECT_EQ(findLocalCover("/ROMM/snes/Some Game.sfc", "Some Game", "Some Game", listings), "")
        << "a RomM game not on this computer names no folder here";
    EXPECT_EQ(listings.foldersListed(), 0u);
}

TEST_F(LocalCover, APassListsEachFolderOnce) {
    touch({"lib/snes/covers/Alpha Game.png", "lib/snes/covers/Beta Game.png"});
    CoverFolderListings listings;
    EXPECT_EQ(findLocalCover(path("lib/snes/Alpha Game.sfc"), "Alpha Game", "Alpha Game", listings),
              path("lib/snes/covers/Alpha Game.png"));
    // Kept as a reference and not checked as a number, because the climb also lists the folders
    // above the game's own.
    const size_t listed = listings.foldersListed();
    EXPECT_EQ(findLocalCover(path("lib/snes/Beta Game.sfc"), "Beta Game", "Beta Game", listings),
              path("lib/snes/covers/Beta Game.png"));
    EXPECT_EQ(listings.foldersListed(), listed) << "the second game of the folder reads no folder again";
}

}  // namespace
}  // namespace qn::covers
