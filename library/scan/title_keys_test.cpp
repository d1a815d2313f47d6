/*
 * Checks the character classes and the key functions of the title code with tables of inputs and
 * expected results. Each test loops over its own table and names the current input in a trace, so
 * a failure points to its row. The expectations do not stop the loop, so one run reports the
 * failing rows together. Several rows exist for the inputs that a function must leave alone, and
 * these are as binding as the ones that change.
 */
#include "library/scan/title_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qn::titles {
namespace {

// These classes decide where words begin and end, so a change here moves the results of words,
// searchWords and joinInlineBrackets.
TEST(TitleKeys, WordCharactersAndLetters) {
    struct Case {
        char16_t unit;
        bool word;
        bool letter;
        bool space;
    };
    // The rows separate the three classes: a digit is a word character but not a letter, in ASCII
    // and in Arabic-Indic alike. The underscore is no word character, which is why "snake_case"
    // splits in two. A lone high surrogate belongs to no class, and neither does a combining
    // accent that stands apart from its base letter.
    const Case cases[] = {
        {u'a', true, true, false},     {u'Z', true, true, false},
        {u'7', true, false, false},    {u'_', false, false, false},
        {u'-', false, false, false},   {u' ', false, false, true},
        {u'\t', false, false, true},   {u'\u00E9', true, true, false},   // é
        {u'\u014C', true, true, false},                                 // Ō
        {u'\u30AB', true, true, false},                                 // katakana ka
        {u'\u0663', true, false, false},                                // Arabic-Indic three
        {u'\u00A0', false, false, true},                                // no-break space
        {u'\u3000', false, false, true},                                // ideographic space
        {u'\u2122', false, false, false},                               // ™
        {u'\u0301', false, false, false},                               // combining acute
        {char16_t(0xD83C), false, false, false},                        // high surrogate
    };
    for (const Case& c : cases) {
        // The unit is traced as a number because blanks, combining marks and surrogates would not
        // be readable in a failure message.
        SCOPED_TRACE(static_cast<int>(c.unit));
        EXPECT_EQ(isWordChar(c.unit), c.word);
        EXPECT_EQ(isLetter(c.unit), c.letter);
        EXPECT_EQ(isSpaceUnit(c.unit), c.space);
    }
}

// Checks both forms of the same text side by side: words keeps case and accents, while searchWords
// folds them away and drops the gaps.
TEST(TitleKeys, WordsAndSearchWords) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
        std::string search;
    };
    // ASCII rows take the byte-by-byte path in words, and rows with an accent or macron take the
    // UTF-16 one, so both are covered. The two Pokémon rows differ in words but must share one
    // search form. Punctuation alone and empty text both give no words and an empty form.
    const Case cases[] = {
        {"Zelda: A Link to the Past (USA)",
         {"Zelda", "A", "Link", "to", "the", "Past", "USA"},
         "zeldaalinktothepastusa"},
        {"Half-Life 2", {"Half", "Life", "2"}, "halflife2"},
        {"\u014Ckami", {"\u014Ckami"}, "okami"},
        {"Pok\u00E9mon: Red Version", {"Pok\u00E9mon", "Red", "Version"}, "pokemonredversion"},
        {"Pokemon Red Version", {"Pokemon", "Red", "Version"}, "pokemonredversion"},
        {"-- !? ...", {}, ""},
        {"", {}, ""},
        {"snake_case", {"snake", "case"}, "snakecase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(words(c.text), c.words);
        EXPECT_EQ(searchWords(c.text), c.search);
    }
}

// Each name goes through both functions because exactKey starts from the stripped name; a wrong
// strip shows up in both columns.
TEST(TitleKeys, StrippingExtensionAndExactKey) {
    struct Case {
        std::string name;
        std::string stripped;
        std::string exact;
    };
    // The names that stay whole fail for different reasons: " Mario" and " 3" contain a blank, "1"
    // has no letter, "abcdef" has six characters, "Game." has nothing after its dot, and ".hack"
    // has its only dot in front. In the "Spaced" row the strip keeps the blanks and only the key
    // collapses them.
    const Case cases[] = {
        {"Metroid Prime.ISO", "Metroid Prime", "metroid prime"},
        {"Dr. Mario", "Dr. Mario", "dr. mario"},
        {"Super Mario Bros. 3", "Super Mario Bros. 3", "super mario bros. 3"},
        {"Game v1.1", "Game v1.1", "game v1.1"},
        {"game.7z", "game", "game"},
        {"Final Fantasy VII (USA) (Disc 1).chd", "Final Fantasy VII (USA) (Disc 1)",
         "final fantasy vii (usa) (disc 1)"},
        {".hack", ".hack", ".hack"},
        {"Game.", "Game.", "game."},
        {"Game.abcdef", "Game.abcdef", "game.abcdef"},
        {"Game.tar.gz", "Game.tar", "game.tar"},
        {"  Spaced \t Out  .bin", "  Spaced \t Out  ", "spaced out"},
        {"No Extension", "No Extension", "no extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strippingExtension(c.name), c.stripped);
        EXPECT_EQ(exactKey(c.name), c.exact);
    }
}

// Covers case, both bracket styles and the names that must yield no code.
TEST(TitleKeys, RegionCodes) {
    struct Case {
        std::string name;
        std::string code;
    };
    // "(USA, Europe)" gives an empty code because no tag equals the whole bracket, and "Game USA"
    // because it has no brackets. "(Japan) (En)" shows that an unlisted tag does not disturb a
    // listed one.
    const Case cases[] = {
        {"Zelda (USA)", "us"},
        {"Zelda (usa)", "us"},
        {"Zelda [US]", "us"},
        {"Hockey (Canada)", "us"},
        {"Zelda (USA, Europe)", ""},
        {"Tetris (Japan) (En)", "jp"},
        {"Game (Europe) (USA)", "us"},  // table order decides, not position in the name
        {"Game (Wor)", "wor"},
        {"Game (Portugal)", "pt"},
        {"Game (Korea)", "kr"},
        {"Game USA", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(regionCode(c.name), c.code);
    }
    // Pins the table size, so adding or removing a region tag means changing this number as well.
    EXPECT_EQ(regionTags().size(), 28u);
}

// Tests the two functions together because displayStem takes the title exactly when isStoreUri
// accepts the path.
TEST(TitleKeys, StoreUrisAndDisplayStems) {
    struct Case {
        std::string path;
        std::string title;
        bool storeUri;
        std::string stem;
    };
    // Leading blanks and upper case in the scheme are tolerated. "/games/steam.iso" contains a
    // store's name but does not begin with a prefix, so it counts as a file. The empty path gives
    // an empty stem; the title is not used as a substitute.
    const Case cases[] = {
        {"  Steam://rungameid/10", "Counter-Strike", true, "Counter-Strike"},
        {"steam://rungameid/10", "Counter-Strike", true, "Counter-Strike"},
        {"goggalaxy://openGameView/1", "Gwent", true, "Gwent"},
        {"com.epicgames.launcher://apps/Fortnite?action=launch", "Fortnite", true, "Fortnite"},
        {"gamehub://x", "Hub", true, "Hub"},
        {"/games/steam.iso", "Steam", false, "steam"},
        {"/games/snes/Zelda (USA).sfc", "Zelda", false, "Zelda (USA)"},
        {"", "Nothing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isStoreUri(c.path), c.storeUri);
        EXPECT_EQ(displayStem(c.path, c.title), c.stem);
    }
}

// A joined bracket disappears entirely, so the rows that come back unchanged guard ordinary region
// tags and incomplete brackets.
TEST(TitleKeys, JoinInlineBrackets) {
    struct Case {
        std::string title;
        std::string joined;
    };
    const Case cases[] = {
        {"Mega(Man)X", "MegaManX"},
        {"Ninja(a/b)Gaiden", "NinjaabGaiden"},
        {"Mega[Man)X", "MegaManX"},             // either closing bracket closes
        {"Super Mario World (USA)", "Super Mario World (USA)"},
        {"Game(USA)", "Game(USA)"},              // nothing after the bracket
        {"Pac(-)Man", "Pac(-)Man"},              // empty inner word
        {"Ninja(a/)Gaiden", "Ninja(a/)Gaiden"},  // empty second word
        {"Ninja(a/b", "Ninja(a/b"},              // second word reaches the end
        {"Ninja(a b)Gaiden", "Ninja(a b)Gaiden"},
        {"A(b)C(d)E", "AbCdE"},
        {"Pok\u00E9(m)on", "Pok\u00E9mon"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(joinInlineBrackets(c.title), c.joined);
    }
}

// Runs the single-word and whole-text numeral functions, which share one table.
TEST(TitleKeys, NumeralVocabulary) {
    struct TokenCase {
        std::string word;
        std::optional<std::string> token;
    };
    // "xvi" lies just past the end of the table, "IIX" is not an entry, and "3D" is neither a
    // numeral nor all digits, so none has a value.
    const TokenCase tokens[] = {
        {"XIII", "13"}, {"i", "1"},    {"X", "10"},      {"xv", "15"},     {"xvi", std::nullopt},
        {"3D", std::nullopt}, {"", std::nullopt}, {"02", "02"}, {"1942", "1942"},
        {"IIX", std::nullopt},
    };
    for (const TokenCase& c : tokens) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(numberToken(c.word), c.token);
    }

    struct RomanCase {
        std::string text;
        std::string digits;
    };
    // Single letters convert too, so "X" becomes "10" and "I" becomes "1". The Rocky row shows
    // that surrounding and repeated blanks are lost in the process.
    const RomanCase romans[] = {
        {"Final Fantasy VII", "Final Fantasy 7"},
        {"Mega Man X", "Mega Man 10"},
        {"I Am Setsuna", "1 Am Setsuna"},
        {"  Rocky   II ", "Rocky 2"},
        {"Final Fantasy VII: Advent", "Final Fantasy VII: Advent"},  // only whole tokens
        {"Civilization vi", "Civilization 6"},
        {"", ""},
    };
    for (const RomanCase& c : romans) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(romanToDigits(c.text), c.digits);
    }
}

}  // namespace
}  // namespace qn::titles
