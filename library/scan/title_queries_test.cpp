/*
 * Pins the query functions with tables of inputs and exact results, from the small wide-string
 * helpers up to the full candidate list. Each loop names its row through SCOPED_TRACE or compares
 * it directly, and the EXPECT macros let the remaining rows run after a failure. Lists are
 * compared as whole vectors, so the order of variants and candidates is part of what is tested.
 * The last test feeds in very long names.
 */
#include "library/scan/title_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn::titles {
namespace {

TEST(TitleQueries, WideHelpers) {
    // The ideographic space and the no-break space count as white space, while the blank between
    // the letters must survive.
    EXPECT_EQ(trimWide(u"\u3000 a b \u00A0\t"), u"a b");
    EXPECT_EQ(trimWide(u" \u2003 "), u"");

    struct Case {
        std::u16string text;
        char16_t open;
        char16_t close;
        std::u16string result;
    };
    // Two blanks remain where a group stood between them, since this helper does not collapse
    // white space. Brackets of the other kind are left untouched.
    const Case cases[] = {
        {u"A (b) C(d)E [f]", u'(', u')', u"A  C(d)E [f]"},
        {u"A [b] C[d]E (f)", u'[', u']', u"A  C[d]E (f)"},
        {u"(a)(b)", u'(', u')', u""},
        {u"Word(a) (b)", u'(', u')', u"Word "},  // nothing after the first: not inside a word
        {u"A (b", u'(', u')', u"A (b"},          // unclosed
        {u"A (", u'(', u')', u"A ("},            // opening bracket is the last unit
        {u"A ((b) c)", u'(', u')', u"A  c)"},    // first closing unit ends the group
        {u"", u'(', u')', u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(removeBracketGroups(c.text, c.open, c.close), c.result);
    }

    // The square group goes first, then the three round ones are peeled off from the right, one
    // per round.
    EXPECT_EQ(cleanStem("  Game [!] (USA) (Rev 1) (En,Fr)  "), "Game");
    // A group followed by text is not trailing, so it stays at this stage; searchQueryFromStem is
    // what removes it.
    EXPECT_EQ(cleanStem("Game (USA) Extra"), "Game (USA) Extra");
    EXPECT_EQ(cleanStem("Big  \u3000 Gap (1,5 GiB)"), "Big Gap");
    // \s of the patterns is Unicode white space, like the trimming and collapsing.
    EXPECT_EQ(cleanStem("Game (1,5\u00A0GiB) Extra"), "Game Extra");
}

TEST(TitleQueries, SearchQueryFromStem) {
    struct Case {
        std::string stem;
        std::string query;
    };
    // Several rows mark limits of the rules. "VII" is long enough to be recased and "II" is not;
    // "FF7" has three units and turns into "Ff7". "Game v1.1" keeps its version, and "The" alone
    // has no head to move behind the article. "Game 0100ABCDEF012345 v65536" needs two steps, as
    // the id goes in cleanStem and the version after it.
    const Case cases[] = {
        {"Super Mario World (USA)", "Super Mario World"},
        {"Legend_of_Zelda,_The_(USA)_[!]", "The Legend of Zelda"},
        {"Game (700 MB)", "Game"},
        {"Halo [b] (1.2 GB)", "Halo"},
        {"Game 0100ABCDEF012345 v65536", "Game"},
        {"Mega(Man)X", "Mega(Man)X"},
        {"usa", ""},
        {"Zelda (USA) EUR JPN", "Zelda"},
        {"Final Fantasy VII (USA) (Disc 1)", "Final Fantasy Vii"},
        {"SONIC THE HEDGEHOG", "Sonic The Hedgehog"},
        {"SUPER MARIO 64 (USA)", "Super Mario 64"},
        {"FF7", "Ff7"},
        {"Street Fighter II", "Street Fighter II"},
        {"3D Dot Game Heroes 1942", "3D Dot Game Heroes 1942"},
        {"\u00C9LAN VITAL", "\u00C9lan Vital"},
        {"Game v2", "Game"},
        {"Game V10", "Game"},
        {"Game v1.1", "Game v1.1"},
        {"Zelda\u2122 (Europe) (Rev 1)", "Zelda"},
        {"Brand\u00AE Game\u00A9", "Brand Game"},
        {"Game (Rev 1) Extra", "Game Extra"},
        {"Matrix the", "The Matrix"},
        {"The", "The"},
        {"Dot Hack Infection", ".hack Infection"},
        {"OBSCURE II", "Obscure II"},
        {"Game\u00A0\u00A0(USA)", "Game"},
        {"\u014Ckami HD (NTSC)", "\u014Ckami HD"},
        {"Pok\u00E9mon_Ruby_(Europe)", "Pok\u00E9mon Ruby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        EXPECT_EQ(searchQueryFromStem(c.stem), c.query);
    }
}

TEST(TitleQueries, TitleKeys) {
    struct Case {
        std::string name;
        std::string key;
    };
    // Rows with equal keys are the point: the second game matches whether written 2 or II, and a
    // disc number vanishes both inside brackets and after a dash. "Rocky I" keeps its "i", which
    // is no key numeral.
    const Case cases[] = {
        {"Crash Bandicoot 2 (USA).chd", "2 bandicoot crash"},
        {"Crash Bandicoot II", "2 bandicoot crash"},
        {"Crash Bandicoot 3 (USA).chd", "3 bandicoot crash"},
        {"Final Fantasy VII (USA) (Disc 2).chd", "7 fantasy final"},
        {"Final Fantasy VII - Disc 2", "7 fantasy final"},
        {"Tom & Jerry", "jerry tom"},
        {"Tom and Jerry", "jerry tom"},
        {"Legend of Zelda, The", "legend zelda"},
        {"Assassin\u2019s Creed", "assassins creed"},
        {"Pok\u00E9mon Red.gb", "pokemon red"},
        {"Mega Man X", "10 man mega"},
        {"Rocky I", "i rocky"},
        {"usa.iso", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titleKey(c.name), c.key);
    }
}

TEST(TitleQueries, LooksLikeFileName) {
    struct Case {
        std::string query;
        bool noisy;
    };
    // "Gamev2" is clean because the v needs a blank or the start before it, whereas a title id
    // counts even inside a longer word, as in "Game 0100abcdef012345x". "DEADBEEFDEADBEEF" has
    // just the sixteen digits that the hexadecimal rule asks for.
    const Case cases[] = {
        {"0100ABCDEF012345", true}, {"Game v2", true},           {"V2", true},
        {"Game 2", false},          {"snake_case", true},        {"DEADBEEFDEADBEEF", true},
        {"Gamev2", false},          {"Game 0100abcdef012345x", true}, {"Game v1.1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(looksLikeFileName(c.query), c.noisy);
    }
}

TEST(TitleQueries, CoverSearchQuery) {
    struct Case {
        std::string title;
        std::string stem;
        std::string query;
    };
    // The ids here have eighteen or twenty digits, so cleanStem does not erase them and
    // looksLikeFileName has to reject them. In the row with two ids both are rejected, the pool
    // falls back to both, and the longer wins, its letters lowered by recapitalise.
    const Case cases[] = {
        {"[!]", "(USA)", "[!]"},                          // nothing left: the title unchanged
        {"Zelda", "Zelda II Adventure", "Zelda II Adventure"},
        {"Zelda", "0100ABCDEF012345FF", "Zelda"},         // the longer query looks like a file
        {"Abc", "Xyz", "Abc"},                            // equal length: the title's query
        {"0100ABCDEF012345AA", "0100ABCDEF0123456789", "0100abcdef0123456789"},
        {"", "Metroid (USA)", "Metroid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " | " + c.stem);
        EXPECT_EQ(coverSearchQuery(c.title, c.stem), c.query);
    }
}

TEST(TitleQueries, AliasVariantsAndCandidates) {
    struct AliasCase {
        std::string query;
        std::vector<std::string> variants;
    };
    // The unchanged query is never among its own variants, which is why ".hack : Infection" yields
    // one entry and "Tetris" none. "the" lacks the blank that the article rule needs.
    const AliasCase aliases[] = {
        {".hack - G.U. Vol.1 - Rebirth",
         {".hack // G.U. Vol.1 // Rebirth", ".hack//G.U. Vol.1//Rebirth",
          ".hack//G.U. Vol 1//Rebirth"}},
        {"Dot Hack Part 2: Mutation", {".hack Part 2: Mutation", ".hack//Mutation", ".hack Mutation"}},
        {".hack : Infection", {".hack // Infection"}},
        {"ObsCure II", {"Obscure II"}},
        {"The Last of Us", {"Last of Us"}},
        {"Tetris", {}},
        {"the", {}},
    };
    for (const AliasCase& c : aliases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(aliasVariants(c.query), c.variants);
    }

    struct CandidateCase {
        std::string title;
        std::string stem;
        std::vector<std::string> candidates;
    };
    // Title and stem often reduce to the same query, which is then listed once. In the second row
    // the form without "The" comes from the aliases and so stands last; in the final row nothing
    // usable is left and the list is empty.
    const CandidateCase candidates[] = {
        {"Final Fantasy VII", "Final Fantasy VII (USA) (Disc 1)",
         {"Final Fantasy Vii", "Final Fantasy 7"}},
        {"The Legend of Zelda", "Legend_of_Zelda,_The_(USA)_[!]",
         {"The Legend of Zelda", "Legend of Zelda"}},
        {"Zelda", "Zelda II Adventure (USA)",
         {"Zelda II Adventure", "Zelda", "Zelda 2 Adventure"}},
        {"Obscure II", "ObsCure II (Europe)", {"Obscure II", "Obscure 2"}},
        {"", "usa", {}},
    };
    for (const CandidateCase& c : candidates) {
        SCOPED_TRACE(c.title + " | " + c.stem);
        EXPECT_EQ(searchCandidates(c.title, c.stem), c.candidates);
    }
}

TEST(TitleQueries, OverlongTextsDoNotOverflowTheStack) {
    // Names from servers and users have no length limit; the pattern engine recurses per
    // character, so such texts are left unsearched instead of crashing the process.
    const std::string huge = "Game [" + std::string(100000, 'a') + "] (Disc 1 " +
                             std::string(100000, 'b') + ") Vol 1 - " + std::string(50000, 'c');
    EXPECT_FALSE(searchQueryFromStem(huge).empty());
    EXPECT_FALSE(titleKey(huge).empty());
    EXPECT_FALSE(searchCandidates(huge, huge).empty());
    EXPECT_FALSE(looksLikeFileName(huge));
    EXPECT_FALSE(aliasVariants(".hack " + huge).empty());

    // A long but ordinary name is still cleaned.
    const std::string longName = std::string(900, 'x') + " (USA) [!]";
    EXPECT_EQ(searchQueryFromStem(longName), std::string(900, 'x'));
}

}  // namespace
}  // namespace qn::titles
