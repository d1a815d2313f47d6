/*
 * Checks the title order from its parts up to whole lists. Table-driven cases pin down numeral
 * rewriting, word forms, sequel keys and the sign of sequelCompare. Later tests build Game values
 * to reach each tie-break of compareTitles, then sort complete lists by value and by pointer. The
 * last one feeds the sort a cyclic order and asks only that no game is lost or doubled.
 */
#include "library/scan/title_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/model/game.h"

namespace qn::titles {
namespace {

// sequelCompare may pass on naturalCompare's own value, of which only the sign is meaningful, so
// results are reduced to -1, 0 or 1 before comparing.
int signOf(int value) { return (value > 0) - (value < 0); }

// Reads the stored title, not the sort form, so an expected list shows "Clock Tower II" with its
// numeral intact.
std::vector<std::string> titlesOf(const std::vector<Game>& games) {
    std::vector<std::string> titles;
    for (const Game& game : games) titles.push_back(game.title);
    return titles;
}

TEST(TitleSort, SortTitleWritesNumeralsAsNumbers) {
    struct Case {
        std::string title;
        std::string sorted;
    };
    // The numeral cases cover both the grammar and the arithmetic: "XXXIX" is three X and the tail
    // "IX", and from the right 10 - 1 + 10 + 10 + 10 gives 39. "XXXX" leaves a fourth X over and
    // stays as written.
    const Case cases[] = {
        {"Clock Tower II", "Clock Tower 2"},
        {"Final Fantasy VII: Advent", "Final Fantasy 7: Advent"},
        {"Rocky I", "Rocky 1"},
        {"Part I: Origins", "Part 1: Origins"},
        {"Mega Man X", "Mega Man 10"},
        {"Saga XIX", "Saga 19"},
        {"Saga XXXIX", "Saga 39"},
        {"Game IV!", "Game 4!"},
        {"Game-IX", "Game-9"},
        {"Game \u2013VI\u2014", "Game \u20136\u2014"},            // en and em dashes separate
        {"Game\u3000III", "Game\u30003"},                        // any white space separates
        {"I Am Alive", "I Am Alive"},                            // first unit stays
        {"XIII", "XIII"},
        {"Star Wars Episode I The Phantom Menace", "Star Wars Episode I The Phantom Menace"},
        {"Episode I\tX", "Episode 1\t10"},                       // only a plain blank keeps "I"
        {"Street Fighter IIX", "Street Fighter IIX"},            // not a valid numeral
        {"Saga XXXX", "Saga XXXX"},
        {"Halo Xbox", "Halo Xbox"},                              // not a whole word
        {"Civilization vi", "Civilization vi"},                  // lower case
        {"Game (II)", "Game (II)"},                              // '(' is no separator
        {"The Legend of Zelda", "The Legend of Zelda"},          // the article stays
        {"", ""},
    };
    for (const Case& c : cases) {
        // Names the title in the failure message, since all cases share one expectation line.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(sortTitle(c.title), c.sorted);
    }
}

TEST(TitleSort, GameSortTitleHonoursTheNumeralOption) {
    // The option passes through its three states in this test: unset, false and true. The first
    // two must give the same result.
    Game game{.title = "World War II"};
    EXPECT_EQ(gameSortTitle(game), "World War 2");
    game.libraryDisplayName = "  Level X  ";
    // The library name takes precedence over the title, and its outer blanks are gone from the
    // result.
    EXPECT_EQ(gameSortTitle(game), "Level 10");
    game.ignoresRomanNumeralsInSort = false;
    EXPECT_EQ(gameSortTitle(game), "Level 10");
    game.ignoresRomanNumeralsInSort = true;
    // Keeping the numerals does not bring the outer blanks back.
    EXPECT_EQ(gameSortTitle(game), "Level X");
}

TEST(TitleSort, AlnumWordsAndSequelKeys) {
    // The final dot only marks a gap that no later character closes, so no trailing blank appears.
    EXPECT_EQ(alnumWords("Clock Tower."), "clock tower");
    EXPECT_EQ(alnumWords("Pok\u00E9mon"), "pok mon");
    EXPECT_EQ(alnumWords("  --  "), "");
    EXPECT_EQ(alnumWords("\u0130STANBUL 2"), "istanbul 2");  // lower-casing can yield ASCII

    struct Case {
        std::string title;
        std::string prefix;
        int64_t number;
        bool hasNumber;
        std::string rest;
        bool loneZero;
    };
    // In "2 Fast 2 Furious" the first digit run is the number, so the prefix is empty and the
    // second 2 stays in the rest. In "Game 2 Turbo: Extra" the text after the number and the
    // subtitle join into "turbo extra".
    const Case cases[] = {
        {"Clock Tower 2", "clock tower", 2, true, "", false},
        {"Clock Tower: The First Fear", "clock tower", 0, false, "the first fear", false},
        {"Resident Evil 02", "resident evil", 2, true, "", false},
        {"Resident Evil 0", "resident evil", 0, true, "", true},
        {"2 Fast 2 Furious", "", 2, true, "fast 2 furious", false},
        {"Tekken7 Deluxe", "tekken7 deluxe", 0, false, "", false},   // digits after a letter
        {"Game 3D Land 4", "game 3d land", 4, true, "", false},      // "3D" is no number
        {"Game 1234567890 Edition 5", "game 1234567890 edition", 5, true, "", false},
        {"Game 2 - Part: Two", "game", 2, true, "part two", false},  // " - " comes first
        {"Game: Sub - Title 3", "game", 0, false, "sub title 3", false},
        {": Only Subtitle 2", "", 0, false, "only subtitle 2", false},
        {"Game 2 Turbo: Extra", "game", 2, true, "turbo extra", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const SequelKey key = parseSequelKey(c.title);
        EXPECT_EQ(key.prefix, c.prefix);
        EXPECT_EQ(key.number, c.number);
        EXPECT_EQ(key.hasNumber, c.hasNumber);
        EXPECT_EQ(key.rest, c.rest);
        EXPECT_EQ(key.loneZero, c.loneZero);
    }
}

TEST(TitleSort, SequelCompare) {
    struct Case {
        std::string a;
        std::string b;
        int expected;  // sign
    };
    // "Resident Evil 00" follows "Resident Evil 0" although both numbers are 0, because only the
    // latter is a lone zero. "Clock Tower." and "Clock Tower" share a prefix, since punctuation
    // drops out of the word form.
    const Case cases[] = {
        {"Game 2", "Game 10", -1},
        {"Clock Tower", "Clock Tower 2", -1},
        {"Clock Tower.", "Clock Tower 2", -1},
        {"Clock Tower: The First Fear", "Clock Tower 2", -1},
        {"Clock Tower 2", "Clock Tower 3", -1},
        {"Clock Tower 3", "Clock Tower 10", -1},
        {"Clock Tower 10", "Clock Tower 3", 1},
        {"Resident Evil 0", "Resident Evil", -1},
        {"Resident Evil", "Resident Evil 02", -1},
        {"Resident Evil 0", "Resident Evil 1", -1},
        {"Resident Evil 00", "Resident Evil 0", 1},
        {"Resident Evil 0", "Resident Evil 0", 0},
        {"Game 2: Alpha", "Game 2: Beta", -1},       // equal numbers: the rest decides
        {"Zelda II", "Metroid", 1},                  // different prefixes: natural order
        {"2 Fast 2 Furious", "2 Fast 3 Furious", -1},
        {"Clock Tower", "clock tower", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(signOf(sequelCompare(c.a, c.b)), c.expected);
        // Swapping the arguments must flip the sign, so each row also covers the mirrored branches
        // of compareNumbers; a tie stays 0.
        EXPECT_EQ(signOf(sequelCompare(c.b, c.a)), -c.expected);
    }
    // sequelCompare does not read Roman numerals itself; the titles have to pass through sortTitle
    // first.
    EXPECT_LT(sequelCompare(sortTitle("Clock Tower II"), sortTitle("Clock Tower 3")), 0);
}

TEST(TitleSort, CompareTitlesKeepsDiscSetsTogether) {
    // Same set: the set order wins over the titles.
    const Game second{.title = "Game (Disc 2)", .discGroupIDString = " set-1 ", .discGroupOrder = 0};
    // The orders run against the titles: "Disc 2" has order 0 and "Disc 1" has order 1. The ids
    // differ only in blanks, so the pair counts as one set only if they are trimmed.
    const Game first{.title = "Game (Disc 1)", .discGroupIDString = "set-1", .discGroupOrder = 1};
    EXPECT_TRUE(compareTitles(second, first));
    EXPECT_FALSE(compareTitles(first, second));

    // Equal titles in different sets: disc positions, from the file names here.
    const Game discThree{.title = "Same", .romPath = "/roms/Same (Disc 3).chd", .discGroupIDString = "a"};
    // Disc 3 is in set "a" and disc 1 in set "b", so ordering by set id would give the opposite
    // result.
    const Game discOne{.title = "Same", .romPath = "/roms/Same (Disc 1).chd", .discGroupIDString = "b"};
    EXPECT_TRUE(compareTitles(discOne, discThree));
    EXPECT_FALSE(compareTitles(discThree, discOne));

    // Equal titles without sets: sortOrder, then dateAdded.
    EXPECT_TRUE(compareTitles(Game{.title = "Tetris", .sortOrder = 1, .dateAdded = 50.0},
                              Game{.title = "Tetris", .sortOrder = 2, .dateAdded = 10.0}));
    // With sortOrder equal, the earlier date goes first. In the pair above, the game with the
    // smaller sortOrder has the later date and still wins.
    EXPECT_TRUE(compareTitles(Game{.title = "Tetris", .sortOrder = 1, .dateAdded = 10.0},
                              Game{.title = "Tetris", .sortOrder = 1, .dateAdded = 50.0}));
    // A complete tie must be false, as a strict ordering never puts a game before its equal.
    EXPECT_FALSE(compareTitles(Game{.title = "Tetris", .sortOrder = 1, .dateAdded = 10.0},
                               Game{.title = "Tetris", .sortOrder = 1, .dateAdded = 10.0}));

    // The display name and its numerals decide.
    const Game renamed{.title = "Zzz", .libraryDisplayName = "Clock Tower II"};
    // By its stored title "Zzz" this game would go last; its display name reads as "Clock Tower 2"
    // and comes before 3.
    EXPECT_TRUE(compareTitles(renamed, Game{.title = "Clock Tower 3"}));
}

TEST(TitleSort, SortByTitleMatchesCompareTitles) {
    std::vector<Game> games;
    for (const char* title : {"Clock Tower 10", "Clock Tower II", "Resident Evil", "Clock Tower", "Resident Evil 0",
                              "Clock Tower 3", "Metroid", "Resident Evil 02", "Clock Tower: The First Fear"}) {
        games.push_back(Game{.title = title});
    }
    std::vector<Game> byKeys = games;
    sortByTitle(byKeys);
    // "Clock Tower" precedes its subtitled namesake because both lack a number and the empty rest
    // sorts first. "Resident Evil 0" goes ahead of the unnumbered title, and "02" counts as 2.
    const std::vector<std::string> expected = {
        "Clock Tower",     "Clock Tower: The First Fear", "Clock Tower II", "Clock Tower 3",
        "Clock Tower 10",  "Metroid",                     "Resident Evil 0", "Resident Evil",
        "Resident Evil 02",
    };
    EXPECT_EQ(titlesOf(byKeys), expected);

    std::vector<Game> byGames = games;
    // Sorting with the Game overload builds keys anew for each comparison and must reach the same
    // order as the precomputed keys.
    std::stable_sort(byGames.begin(), byGames.end(),
                     [](const Game& a, const Game& b) { return compareTitles(a, b); });
    EXPECT_EQ(titlesOf(byGames), expected);

    std::vector<const Game*> pointers;
    // The pointers refer into games, which is still in insertion order because both earlier sorts
    // worked on copies. It must not be resized while they are in use.
    for (const Game& game : games) pointers.push_back(&game);
    sortByTitle(pointers);
    for (std::size_t i = 0; i < pointers.size(); ++i) EXPECT_EQ(pointers[i]->title, expected[i]);
}

TEST(TitleSort, SortByTitleSurvivesOrdersThatAreNotTransitive) {
    // "RE 0" < "RE" by number, "RE" < "RE !x" < "RE 0" by text: a cycle. Sorting many copies
    // must still give back every game exactly once.
    std::vector<Game> games;
    for (int i = 0; i < 300; ++i) {
        // "RE !x" has the prefix "re x" while the first two titles have "re", so comparisons among
        // them switch between number order and text order. The loop yields 1500 games.
        for (const char* title : {"RE 0", "RE", "RE !x", "RE 2", "RE !a"}) {
            games.push_back(Game{.title = title, .sortOrder = i});
        }
    }
    std::vector<std::string> before = titlesOf(games);
    sortByTitle(games);
    std::vector<std::string> after = titlesOf(games);
    // No particular order can be expected from a cycle, so both lists are sorted as plain strings
    // and compared by content. A game dropped, repeated or left moved-from would make them differ.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qn::titles
