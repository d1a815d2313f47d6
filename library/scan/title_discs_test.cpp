/*
 * Checks the disc tag readers with tables of names and with a second implementation. The tables
 * fix the expected disc numbers, labels, positions and shared keys, edge cases included. For the
 * hand-written scanners, the two helpers ending in ByPattern and ByPatterns redo the work with
 * regular expressions, and one test requires both ways to agree on picked and pseudo-random names.
 * The last test feeds a text beyond the search bound, where the readers must find nothing.
 */
#include "library/scan/title_discs.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "library/model/game.h"
#include "library/scan/title_regex.h"

namespace qn::titles {
namespace {

// Runs both readings on each name, so a row shows where they part. The strict one needs word
// boundaries and at most two digits after leading zeros: in "Disc 100" a further digit follows
// "10", and in "Disc 1a" a letter follows "1", so neither ends at a boundary.
TEST(TitleDiscs, DiscNumbers) {
    struct Case {
        std::string name;
        std::optional<int32_t> disc;
        std::optional<int32_t> romm;
    };
    const Case cases[] = {
        {"Final Fantasy VII (USA) (Disc 2)", 2, 2},
        {"Discworld (Europe)", std::nullopt, std::nullopt},
        {"Game (Disk3)", 3, 3},
        {"Game DVD 2", 2, std::nullopt},       // the server reading ignores "dvd"
        {"Game", std::nullopt, std::nullopt},
        {"CD32 Collection", 32, 32},
        {"Game (Disc 0)", 0, std::nullopt},
        {"Game (Disc 02)", 2, 2},
        {"Game (Disc 100)", 100, std::nullopt},
        {"GameCD1", 1, std::nullopt},           // no word boundary before "CD"
        {"CD1", 1, 1},
        {"game disc\t7.iso", 7, 7},
        {"Game (Disc 1) (Disc 2)", 1, 1},       // the leftmost tag counts
        {"Disc 99999999999", 2147483647, std::nullopt},
        {"Abcd 5", 5, std::nullopt},            // the loose reading finds "cd 5"
        {"Game (Disc 1a)", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discNumber(c.name), c.disc);
        EXPECT_EQ(rommDiscNumber(c.name), c.romm);
    }
}

// The sort order is 7 in every row, a value no disc number here gives as an index, so a 7 in the
// results shows that the fallback was taken.
TEST(TitleDiscs, LabelsIndexesAndPositions) {
    struct Case {
        std::string romPath;
        std::string title;
        std::string displayName;
        // A set order of 0 is a real position, not a missing one: the second row expects position
        // 0 although its disc index is 2.
        std::optional<int32_t> setOrder;
        int32_t sortOrder;
        std::optional<std::string> label;
        int32_t index;
        int32_t position;
    };
    // The whole path is searched, folders included, and before the title: "/psx/CD1/Game.iso"
    // yields disc 1 even though the title says disc 2. Disc 0 gives index -1, which is kept and
    // not replaced by the sort order.
    const Case cases[] = {
        {"/psx/Game (Disc 3).chd", "Game", "", std::nullopt, 7, "Disc 3", 2, 2},
        {"/psx/Game (Disc 3).chd", "Game", "", 0, 7, "Disc 3", 2, 0},
        {"/psx/Game.chd", "Game (Disc 2)", "", std::nullopt, 7, "Disc 2", 1, 1},
        {"/psx/Game.chd", "Game", "Game (Disc 4)", std::nullopt, 7, "Disc 4", 3, 3},
        {"/psx/CD1/Game.iso", "Game (Disc 2)", "", std::nullopt, 7, "Disc 1", 0, 0},
        {"/psx/Game (Disc 0).chd", "Game", "", std::nullopt, 7, "Disc 0", -1, -1},
        {"/psx/Game.chd", "Game", "", std::nullopt, 7, std::nullopt, 7, 7},
        {"/psx/Game.chd", "Game", "", 5, 7, std::nullopt, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.romPath + " | " + c.title);
        Game game;
        game.romPath = c.romPath;
        game.title = c.title;
        game.libraryDisplayName = c.displayName;
        game.discGroupOrder = c.setOrder;
        game.sortOrder = c.sortOrder;
        EXPECT_EQ(discLabel(game), c.label);
        EXPECT_EQ(discIndex(game), c.index);
        EXPECT_EQ(discPosition(game), c.position);
    }
}

TEST(TitleDiscs, MultiDiscKeys) {
    struct Case {
        std::string displayName;
        std::string title;
        std::string romPath;
        std::string key;
    };
    // Region tags go only when they match exactly, so "(Europe)" stays in the key while "(Eur)" is
    // erased. Text around a tag also stays, hence the trailing dash in "metal gear solid -".
    const Case cases[] = {
        {"", "Final Fantasy VII (USA) (Disc 1)", "/psx/Final Fantasy VII (USA) (Disc 1).chd",
         "final fantasy vii"},
        {"", "Final Fantasy VII (USA) (Disc 2)", "/psx/Final Fantasy VII (USA) (Disc 2).chd",
         "final fantasy vii"},
        {"", "Game (USA) (Track 1)", "", "game"},
        {"", "Game (USA)", "", "game"},
        {"", "Game (Europe) (Disc 1)", "", "game (europe)"},
        {"", "Game (Eur) [Disc 2 of 2]", "", "game"},
        {"", "Metal Gear Solid - Disc 1 of 2", "", "metal gear solid -"},
        {"", "Game   Disc 1", "", "game"},
        {"", "A   B", "", "a  b"},                    // one pass: three blanks become two
        {"Disc 1", "Riven (Disc 1)", "", "riven"},    // a name that is all disc tag falls through
        {"  My Game  ", "Other (Disc 1)", "", "my game"},
        {"", "", "/psx/Parasite Eve (Disc 2).bin", "parasite eve"},
        {"", "  ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName + " | " + c.title + " | " + c.romPath);
        Game game;
        game.libraryDisplayName = c.displayName;
        game.title = c.title;
        game.romPath = c.romPath;
        EXPECT_EQ(multiDiscKey(game), c.key);
    }
}

// The disc tags are read by hand; these are the patterns they stand for, run by the engine.
std::optional<int32_t> discNumberByPattern(const std::string& name) {
    // Static, so the pattern is built once and not again for each of the several thousand names.
    static const Pattern pattern = makePattern(R"((?:disc|disk|cd|dvd)\s*(\d+))", true);
    std::string digits;
    if (!searchGroup(name, pattern, digits)) return std::nullopt;
    return parseInt(digits);
}

// Mirrors keyOf for one candidate. The patterns must keep the order of its tags: if the bare disc
// pattern ran before the parenthesized one, "Game (Disc 1)" would leave "game ()" instead of
// "game".
std::string keyByPatterns(const std::string& candidate) {
    static const std::vector<Pattern> patterns = {
        makePattern(R"(\((?:disc|disk|cd|dvd)\s*\d+[^)]*\))", true),
        makePattern(R"(\[(?:disc|disk|cd|dvd)\s*\d+[^\]]*\])", true),
        makePattern(R"((?:disc|disk|cd|dvd)\s*\d+\s*(?:of\s*\d+)?)", true),
        makePattern(R"(\(track\s*\d+[^)]*\))", true),
        makePattern(R"(\(usa\))", true),
        makePattern(R"(\(eur\))", true),
        makePattern(R"(\(jpn\))", true),
    };
    std::string text = trim(candidate);
    if (text.empty()) return {};
    for (const Pattern& pattern : patterns) {
        std::smatch match;
        // Each search starts over at the beginning, because an erasure can join the text around it
        // into a new tag: "(di(disc 1)sc 2)" becomes "(disc 2)", which is then erased too. The
        // length test would end the loop on an empty match, which erases nothing and would repeat
        // forever.
        while (search(text, pattern, match) && match.length(0) > 0) {
            // The match refers into the text, so position and length are taken before the erase
            // changes it; afterwards it must not be read until the next search fills it again.
            text.erase(static_cast<std::size_t>(match.position(0)), static_cast<std::size_t>(match.length(0)));
        }
    }
    return toLower(trim(replaceAll(text, "  ", " ")));
}

TEST(TitleDiscs, HandReadTagsAgreeWithTheirPatterns) {
    // Mostly near misses: tags without a digit, unclosed or doubled brackets, mixed case, bytes
    // outside ASCII. In "Game CD 3 of" no total follows, so just "CD 3 " is erased and the key is
    // "game of".
    std::vector<std::string> names = {
        "Game (Disc 1)", "Game (disc1) (USA)", "Game [Disk 2 of 3]", "Game CD 3 of", "Game cd3of4",
        "Game DVD  12 OF  13 (Jpn)", "(Disc)", "(Disc 1", "[Disc 1", "Disc 1)", "(Track 01) (Disc 2)",
        "Game (Track 2 of 3) (EUR)", "(usa)(USA)(Usa)", "Game (USA) (Disc 1) (Disc 2)", "Discworld Disc 2",
        "abcd 5 of 6", "(cd\t7 extra)", "[dvd9]]", "((disc 2))", "Game (Disc 3)x)", "disc 1 of", "DISK0",
        "Game (Disc 99999999999)", "  ", "", "(jpn) (eur)", "\xC3\xA9 (Disc 2) \xC3\xA9",
    };
    // The fixed seed repeats the same names on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(11);
    // Holds the letters of every tag word in both cases, plus brackets, digits and blanks, so that
    // short random strings form tags and broken tags often.
    const std::string alphabet = "(([]) dDiIsScCkKvVoOfFtTrRaAuUeEjJpPnN0123456789\t-";
    // Both bounds are inclusive, hence the size minus one; length 0 adds empty names.
    std::uniform_int_distribution<size_t> length(0, 24), pick(0, alphabet.size() - 1);
    for (int n = 0; n < 3000; ++n) {
        std::string name;
        for (size_t k = length(random); k > 0; --k) name += alphabet[pick(random)];
        names.push_back(name);
    }
    for (const std::string& name : names) {
        EXPECT_EQ(discNumber(name), discNumberByPattern(name)) << '"' << name << '"';
        Game game;
        // Only the title is filled in, so the key comes from the one candidate that keyByPatterns
        // is given.
        game.title = name;
        EXPECT_EQ(multiDiscKey(game), keyByPatterns(name)) << '"' << name << '"';
    }
}

TEST(TitleDiscs, OverlongTextsDoNotOverflowTheStack) {
    Game game;
    // A well-formed tag apart from its size: without the bound, the part of the pattern that runs
    // up to the closing bracket would have to take in 200000 characters.
    game.title = "(Disc 1" + std::string(200000, 'y') + ")";
    EXPECT_EQ(discNumber(game.title), std::nullopt);  // left unsearched
    EXPECT_EQ(rommDiscNumber(game.title), std::nullopt);
    // Nothing is erased, trimmed or collapsed, so the key keeps the full 200008 bytes.
    EXPECT_EQ(multiDiscKey(game).size(), game.title.size());
    EXPECT_EQ(discIndex(game), game.sortOrder);
}

}  // namespace
}  // namespace qn::titles
