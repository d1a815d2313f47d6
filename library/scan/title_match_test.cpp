/*
 * Checks the title comparison from its parts up to the final verdict, then the shorter fallback
 * names. The word and number sets come first, followed by script detection, subtitles and volumes,
 * and the complete match, so the earliest failing test usually lies closest to the cause. The last
 * test feeds in one very long title. In the pair tables a is the library's side and b the found
 * name, and swapping them can change the result.
 */
#include "library/scan/title_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qn::titles {
namespace {

using Set = std::set<std::string>;

// Runs three set builders on the same text, because they differ in what they fold and what they
// drop.
TEST(TitleMatch, WordAndNumberSets) {
    struct Case {
        std::string text;
        Set words;
        Set numbers;
        Set match;
    };
    // For "Part I: A Way Out", wordSet loses "i" and "a" to the length limit, numberSet keeps only
    // the numeral as "1", and matchWords keeps that "1" among its words. Accents survive in
    // wordSet but not in matchWords, and "Game 02" keeps its zero in all three.
    const Case cases[] = {
        {"Final Fantasy VII", {"final", "fantasy", "vii"}, {"7"}, {"final", "fantasy", "7"}},
        {"Game 02", {"game", "02"}, {"02"}, {"game", "02"}},
        {"The Legend of Zelda", {"the", "legend", "of", "zelda"}, {}, {"legend", "zelda"}},
        {"Part I: A Way Out", {"part", "way", "out"}, {"1"}, {"part", "1", "way", "out"}},
        {"Pok\u00E9mon X", {"pok\u00E9mon"}, {"10"}, {"pokemon", "10"}},
        {"Assassin's Creed", {"assassin", "creed"}, {}, {"assassins", "creed"}},
        {"Assassin\u2019s Creed", {"assassin", "creed"}, {}, {"assassins", "creed"}},
        {"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wordSet(c.text), c.words);
        EXPECT_EQ(numberSet(c.text), c.numbers);
        EXPECT_EQ(matchWords(c.text), c.match);
    }
}

TEST(TitleMatch, NonLatinWords) {
    struct Case {
        std::string word;
        bool nonLatin;
    };
    // The false rows matter as much as the true ones: an accented Latin word folds to ASCII, and
    // digits, punctuation and empty text contain no letter to judge by.
    const Case cases[] = {
        {"\u30D5\u30A1\u30A4\u30CA\u30EB", true},  // katakana
        {"\u0422\u0435\u0442\u0440\u0438\u0441", true},  // Cyrillic
        {"\u0396\u03AD\u03BB\u03B4\u03B1", true},  // Greek
        {"Pok\u00E9mon", false},
        {"123", false},
        {"-", false},
        {"\u30D5\u30A12", false},  // a digit folds to ASCII
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(isNonLatinWord(c.word), c.nonLatin);
    }
}

// Tests the subtitle search and the volume rule together because volumesAgree falls back on
// subtitleFoundIn when numbers or word counts do not settle the question.
TEST(TitleMatch, SubtitlesAndVolumes) {
    struct SubtitleCase {
        std::string a;
        std::string b;
        bool found;
    };
    // Inputs are already lower case because subtitleFoundIn does not lower b itself. In the "vol.1
    // - rebirth" row there is no colon, so the subtitle comes from the volume pattern alone.
    const SubtitleCase subtitles[] = {
        {"zelda: ocarina", "the legend of zelda ocarina of time", true},
        {"mario: dx", "super mario dx", false},  // shorter than four units
        {"a: b: ocarina", "ocarina of time", true},  // after the last ':'
        {".hack//g.u. vol.1 - rebirth", ".hack g.u. rebirth", true},
        {"no subtitle here", "no subtitle here", false},
    };
    for (const SubtitleCase& c : subtitles) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(subtitleFoundIn(c.a, c.b), c.found);
    }

    struct VolumeCase {
        std::string a;
        std::string b;
        bool agree;
    };
    // A blank name on either side never agrees. "Final Fantasy VII" against "VIII" compares "7"
    // with "8" and fails, although the other words are equal. The Ocarina row has only two words
    // in a and passes through its subtitle.
    const VolumeCase volumes[] = {
        {"", "x", false},
        {"x", "  ", false},
        {".hack//g.u. vol. 2", ".hack//g.u. vol. 3", true},     // volume numbers are exempt
        {"Game Part 2", "Game Part 3", true},                    // part numbers too
        {"Crash Bandicoot 2", "Crash Bandicoot 3", false},
        {"Crash Bandicoot 2", "Crash Bandicoot 2: Cortex Strikes Back", true},
        {"Tetris", "Tetris Attack", false},                      // short title, no subtitle
        {"Zelda: Ocarina", "The Legend of Zelda Ocarina of Time", true},
        {"Super Mario Bros", "Super Mario Bros Deluxe", true},   // three words carry it
        {"Final Fantasy VII", "Final Fantasy 7", true},
        {"Final Fantasy VII", "Final Fantasy VIII", false},
    };
    for (const VolumeCase& c : volumes) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(volumesAgree(c.a, c.b), c.agree);
    }
}

// Tests the whole decision, including pairs that one stage accepts and a later one rejects.
TEST(TitleMatch, TitlesMatch) {
    struct Case {
        std::string a;
        std::string b;
        bool match;
    };
    // "Doom" and "Doom 3" get past volumesAgree but fail because a single significant word must be
    // the other side's only one. "Game 02" against "Game 2" fails on the kept zero. "Mega(Man)X"
    // matches only because brackets are joined before the words are split.
    const Case cases[] = {
        {"Crash Bandicoot 2", "Crash Bandicoot 3", false},
        {"Crash Bandicoot 2", "Crash Bandicoot 2: Cortex Strikes Back", true},
        {"Final Fantasy VII", "Final Fantasy 7", true},
        {"Game 02", "Game 2", false},
        {"Tetris", "Tetris", true},
        {"Tetris", "Tetris Attack", false},
        {"Zelda", "The Legend of Zelda", false},
        {"The Legend of Zelda", "Legend of Zelda, The", true},
        {".hack//g.u. vol. 2", ".hack//g.u. vol. 3", false},  // the numbers are significant words
        {"Final Fantasy", "Final Fantasy \u30D5\u30A1\u30A4\u30CA\u30EB", true},
        {"\u30D5\u30A1\u30A4\u30CA\u30EB", "\u30D5\u30A1\u30A4\u30CA\u30EB", true},
        {"Mega(Man)X", "MegaManX", true},
        {"Pokemon Red Version", "Pok\u00E9mon Red Version", true},
        {"Assassin's Creed Unity", "Assassins Creed Unity", true},
        {"Doom", "Doom 3", false},
        {"!!!", "!!!", false},  // no significant words
        {"Mario Kart", "Mario Kart: Double Dash", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(titlesMatch(c.a, c.b), c.match);
    }
}

// Puts each title through the three shortening functions, which apply different limits and so
// often disagree on whether a shorter name exists.
TEST(TitleMatch, FallbackNames) {
    struct Case {
        std::string title;
        std::optional<std::string> main;
        std::vector<std::string> screenScraper;
        std::optional<std::string> cut;
    };
    // "No" is too short to serve as a first word and "The" is excluded by name, so those titles
    // give no queries. In the Zelda row the main title and the first word are the same, and the
    // query appears once. The Bros. 3 row satisfies all three functions.
    const Case cases[] = {
        {"Zelda: Breath of the Wild", "Zelda", {"Zelda"}, std::nullopt},
        {"Ico - HD", std::nullopt, {"Ico"}, std::nullopt},
        {"FF7: Crisis Core", std::nullopt, {"FF7"}, std::nullopt},
        {"No Subtitle", std::nullopt, {}, std::nullopt},
        {"Metroid Prime: Echoes", "Metroid Prime", {"Metroid Prime", "Metroid"}, std::nullopt},
        {"Tetris", std::nullopt, {}, std::nullopt},
        {"The Last of Us", std::nullopt, {}, std::nullopt},
        {"Final Fantasy VII Remake Intergrade", std::nullopt, {"Final"},
         "Final Fantasy VII"},
        {"Street Fighter II", std::nullopt, {"Street"}, std::nullopt},
        {"Mega Man X Command Mission", std::nullopt, {"Mega"}, "Mega Man X"},
        {"2 Fast", std::nullopt, {}, std::nullopt},
        {"Super Mario Bros. 3 - Remix", "Super Mario Bros. 3", {"Super Mario Bros. 3", "Super"},
         "Super Mario Bros. 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(splitSubtitle(c.title), c.main);
        EXPECT_EQ(screenScraperQueries(c.title), c.screenScraper);
        EXPECT_EQ(cutAfterSequelNumber(c.title), c.cut);
    }
}

// Guards the pattern searches and word splitting against input whose length could exhaust the
// stack if matching recursed for each character.
TEST(TitleMatch, OverlongTextsDoNotOverflowTheStack) {
    // The words "Vol" and "Part" are there so that the quick text checks pass and the patterns
    // really run over the long string.
    const std::string huge = "Vol 2 Part 3 - " + std::string(200000, 'x');
    EXPECT_TRUE(titlesMatch(huge, huge));
    EXPECT_TRUE(volumesAgree(huge, huge));
    // False because no subtitle is collected: there is no colon, and "Part" stands between the
    // volume number and the dash.
    EXPECT_FALSE(subtitleFoundIn(huge, "x"));
}

}  // namespace
}  // namespace qn::titles
