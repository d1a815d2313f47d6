/*
 * Checks the UTF-8 text functions, mostly by tables of inputs and expected results. Many cases sit
 * where a function changes its path: from ASCII bytes to the conversion through UTF-16, from one
 * sequence length to the next, or where lowering changes a text's length. UTF-8 beyond ASCII is
 * written as byte escapes, which fixes the exact bytes whatever the encoding of the source. A
 * literal is cut in two where the next letter would otherwise be read as one more hex digit, as in
 * "\xFF" "b".
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace qn {
namespace {

using Strings = std::vector<std::string>;

TEST(Text, ConversionsReplaceInvalidSequences) {
    EXPECT_EQ(utf8ToWide(""), u"");
    EXPECT_EQ(utf8ToWide("Caf\xC3\xA9"), u"Caf\u00E9");
    // The byte 0xFF occurs nowhere in valid UTF-8. It alone is replaced, and the letters on both
    // sides survive.
    EXPECT_EQ(utf8ToWide("a\xFF" "b"), u"a\uFFFD" "b");
    EXPECT_EQ(wideToUtf8(u""), "");
    EXPECT_EQ(wideToUtf8(u"\U0001F3AE"), "\xF0\x9F\x8E\xAE");
    EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
    // The length is passed because a string made from the bare literal would end at the NUL. An
    // inner NUL must survive both conversions.
    EXPECT_EQ(wideToUtf8(utf8ToWide(std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(Text, AppendUtf8AtEachLengthBoundary) {
    // The values lie on both sides of each change of length. For 0x7FF, the last one with two
    // bytes, 0x7FF >> 6 is 0x1F, giving 0xDF, and the low six bits give 0xBF; 0x800 is the first
    // to need three.
    const std::pair<char32_t, std::string> cases[] = {
        {0x41, "A"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [codePoint, bytes] : cases) {
        // Starting from a text that is not empty shows that the bytes are appended and nothing
        // already there is lost.
        std::string out = "x";
        appendUtf8(out, codePoint);
        EXPECT_EQ(out, "x" + bytes) << static_cast<uint32_t>(codePoint);
        // Code points from 0x10000 on take a surrogate pair in UTF-16, hence two units.
        EXPECT_EQ(utf8ToWide(bytes).size(), codePoint < 0x10000 ? 1u : 2u) << "a valid sequence";
    }
}

TEST(Text, TrimRemovesOnlyBytesUpToBlank) {
    // Bytes must be compared as unsigned: where char is signed, 0xC2 would be negative and pass as
    // blank, cutting a letter's sequence apart.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\t a b \r\n", "a b"},
        {"   ", ""},
        {std::string("\0\x1F x\x01", 5), "x"},
        {"\x7F" "a\x7F", "\x7F" "a\x7F"},  // DEL stays
        {"\xC2\xA0" "a ", "\xC2\xA0" "a"},  // U+00A0 is not trimmed
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, CaseMappingCoversLettersBeyondAscii) {
    // One letter beyond ASCII sends the whole text through UTF-16, so the plain letters behind it
    // are lowered on that path too.
    EXPECT_EQ(toLower("\xC3\x89" "COLE"), "\xC3\xA9" "cole");  // ÉCOLE -> école
    EXPECT_EQ(toUpper("\xC3\xA9" "cole"), "\xC3\x89" "COLE");
    EXPECT_EQ(toLower(""), "");
    // Case mapping does not keep invalid bytes: the conversion to UTF-16 has already turned them
    // into U+FFFD.
    EXPECT_EQ(toLower("\xFF"), "\xEF\xBF\xBD");
    EXPECT_EQ(toLower("\xCE\xA3\xCE\x9F\xCE\xA6"), "\xCF\x83\xCE\xBF\xCF\x86");  // ΣΟΦ -> σοφ
    // One unit at a time: the Kelvin sign (3 bytes) lowers to ASCII 'k'.
    EXPECT_EQ(toLower("\xE2\x84\xAA"), "k");
    // Characters outside the BMP are left as they are, never split.
    EXPECT_EQ(toUpper("\xF0\x9F\x8E\xAE" "a"), "\xF0\x9F\x8E\xAE" "A");
}

TEST(Text, ByteComparisons) {
    EXPECT_TRUE(startsWith("", ""));
    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_TRUE(startsWith("abc", "ab"));
    // A prefix longer than the text is refused by its size, before any bytes are compared.
    EXPECT_FALSE(startsWith("ab", "abc"));
    EXPECT_FALSE(startsWith("Abc", "ab"));
    EXPECT_TRUE(endsWith("abc", ""));
    EXPECT_TRUE(endsWith("abc", "bc"));
    EXPECT_FALSE(endsWith("bc", "abc"));
    EXPECT_FALSE(endsWith("abC", "bc"));
}

TEST(Text, CaseInsensitiveTests) {
    EXPECT_TRUE(equalsIgnoreCase("Zelda", "zELDA"));
    EXPECT_TRUE(equalsIgnoreCase("\xC3\x89" "cole", "\xC3\xA9" "COLE"));
    // The first five letters agree and the longer text is ASCII, so the length alone settles it
    // without lowering either text.
    EXPECT_FALSE(equalsIgnoreCase("Zelda", "Zelda "));
    EXPECT_TRUE(containsIgnoreCase("Super Mario", "MARIO"));
    EXPECT_TRUE(containsIgnoreCase("", ""));
    EXPECT_TRUE(containsIgnoreCase("abc", ""));
    EXPECT_FALSE(containsIgnoreCase("", "a"));
    EXPECT_FALSE(containsIgnoreCase("Super Mario", "Luigi"));
}

// The in-place comparison of two ASCII texts agrees with the rule it shortcuts (lower-cased equal),
// also next to texts that are not ASCII (the Kelvin sign lower-cases to "k").
TEST(Text, EqualsIgnoringCaseAgreesWithLowerCasedEquality) {
    // "[" and "{", like "@" and "`", differ only by 0x20, just as a letter's two cases do, but are
    // not letters and must stay different. "\xFF" and "\xFE" both lower to U+FFFD and so count as
    // equal. "k" with the Kelvin sign equals "kk" although one has four bytes and the other two,
    // so unequal sizes alone must not decide.
    const std::string texts[] = {"", "a", "A", "Zelda", "zELDA", "zelda ", "[", "{", "@", "`",
                                 "0F3A-ab", "0f3a-AB", "\xE2\x84\xAA", "k", "K", "\xC3\x89" "cole", "\xC3\xA9" "COLE",
                                 "ab\xC3", "AB\xC3", "\xFF", "\xFE", "k\xE2\x84\xAA", "kk"};
    for (const std::string& a : texts) {
        // Pairs are tried in both orders and each text with itself, since the shortcut treats the
        // shorter and the longer text differently.
        for (const std::string& b : texts) EXPECT_EQ(equalsIgnoreCase(a, b), toLower(a) == toLower(b)) << a << " / " << b;
    }
}

TEST(Text, ReplaceAllIsLeftToRightWithoutRescanning) {
    // In "aab" the match at offset 1 gives "a" + "b". The "ab" this forms is not searched again,
    // or the result would shrink to "b". For the same reason a replacement that contains the
    // search text, as in "aXa", cannot loop forever.
    struct Case {
        std::string text, search, replacement, out;
    } cases[] = {
        {"abc", "", "x", "abc"},
        {"aab", "ab", "b", "ab"},
        {"aXa", "a", "aa", "aaXaa"},
        {"aaaa", "aa", "b", "bb"},
        {"Abc", "a", "x", "Abc"},
        {"x.y.z", ".", "", "xyz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.search, c.replacement), c.out) << c.text << "/" << c.search;
}

TEST(Text, ReplaceAllIgnoreCaseKeepsTheCaseOutsideMatches) {
    struct Case {
        std::string text, search, replacement, out;
    } cases[] = {
        {"Disc ONE of one", "one", "1", "Disc 1 of 1"},
        {"abc", "", "x", "abc"},
        {"ABCabc", "B", "-", "A-Ca-c"},
        {"no match", "xyz", "!", "no match"},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9", "e", "ete"},
        // Lowering the Kelvin sign shortens the text: the replacement turns case-sensitive.
        {"\xE2\x84\xAA" "K k", "k", "x", "\xE2\x84\xAA" "K x"},
        // Lowering shortens the search string but not the text: the whole match is skipped.
        {"k-k", "\xE2\x84\xAA", "K", "K-K"},
    };
    // In the Kelvin sign text, six bytes lower to four, so offsets no longer fit the original and
    // only the exact "k" is replaced. In "k-k" the three-byte search string lowers to one byte;
    // skipping three bytes after the first match would miss the second "k".
    for (const Case& c : cases)
        EXPECT_EQ(replaceAllIgnoreCase(c.text, c.search, c.replacement), c.out)
            << c.text << "/" << c.search;
}

TEST(Text, JoinAndSplit) {
    EXPECT_EQ(join({}, ", "), "");
    EXPECT_EQ(join({"a"}, ", "), "a");
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");

    // With empty pieces kept, the result has one piece more than there are delimiters, so the
    // empty text gives one empty piece. Without them it gives none. Pieces are not trimmed, as " a
    // , b " shows.
    struct Case {
        std::string text;
        bool keepEmpty;
        Strings out;
    } cases[] = {
        {"a,,b", false, {"a", "b"}},
        {"a,,b", true, {"a", "", "b"}},
        {"a,", false, {"a"}},
        {"a,", true, {"a", ""}},
        {",a", false, {"a"}},
        {",a", true, {"", "a"}},
        {"", false, {}},
        {"", true, {""}},
        {" a , b ", false, {" a ", " b "}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, ',', c.keepEmpty), c.out) << c.text;
}

TEST(Text, SplitWhitespaceCutsAtRunsOfBlankBytes) {
    EXPECT_EQ(splitWhitespace("  a \t b  "), (Strings{"a", "b"}));
    // Any byte up to 0x20 separates, control characters included, and a run such as "\r\n" counts
    // as one cut.
    EXPECT_EQ(splitWhitespace("one\r\ntwo\x01three"), (Strings{"one", "two", "three"}));
    EXPECT_EQ(splitWhitespace("   "), Strings{});
    EXPECT_EQ(splitWhitespace("a\xC2\xA0" "b"), Strings{"a\xC2\xA0" "b"});
}

TEST(Text, FoldForSearchDropsAccentsAndCase) {
    // The accented letter decomposes into "e" and U+0301, and the mark is then dropped.
    const std::string key = foldForSearch("Caf\xC3\xA9");
    EXPECT_EQ(key, "cafe");
    EXPECT_EQ(foldForSearch("CAFE"), key);
    // Here the accent is already a separate mark (0xCC 0x81 is U+0301). Both spellings must give
    // the same key, or a search would find only one of them.
    EXPECT_EQ(foldForSearch("Cafe\xCC\x81"), key);
    EXPECT_EQ(foldForSearch("Pok\xC3\xA9mon"), "pokemon");
    EXPECT_EQ(foldForSearch("\xC3\x85NGSTR\xC3\x96M"), "angstrom");
    EXPECT_EQ(foldForSearch(""), "");
    // No canonical decomposition: only lowered.
    EXPECT_EQ(foldForSearch("\xC3\x98\xC3\x9F\xC3\x86\xC5\x81"), "\xC3\xB8\xC3\x9F\xC3\xA6\xC5\x82");
    // Marks of other blocks stay: ga (U+304C) becomes ka + U+3099.
    EXPECT_EQ(foldForSearch("\xE3\x81\x8C"), "\xE3\x81\x8B\xE3\x82\x99");
}

TEST(Text, IsAllDigits) {
    EXPECT_FALSE(isAllDigits(""));
    EXPECT_TRUE(isAllDigits("007"));
    // A sign is not a digit here, although parseInt accepts one.
    EXPECT_FALSE(isAllDigits("-1"));
    EXPECT_FALSE(isAllDigits(" 1"));
    EXPECT_FALSE(isAllDigits("\xD9\xA1"));  // Arabic-Indic digit one
}

TEST(Text, ParseIntTakesTheWholeTrimmedTextAndClamps) {
    // The number must reach the end of the trimmed text. "4x" and "0x10" stop after their first
    // digit, "+" has no digits at all, and the inner NUL stops the reading after "1"; all are
    // refused. A number too large even for long long comes back from strtoll as the largest long
    // long, so it is clamped like the others. The lowest value is written as -2147483647 - 1
    // because 2147483648 does not fit an int.
    struct Case {
        std::string text;
        std::optional<int32_t> value;
    } cases[] = {
        {" 42 ", 42},
        {"-7", -7},
        {"+5", 5},
        {"007", 7},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"4x", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"12abc", std::nullopt},
        {"+", std::nullopt},
        {std::string("1\0" "2", 3), std::nullopt},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"999999999999999999999999", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(parseInt(c.text), c.value) << c.text;
}

TEST(Text, NaturalCompareTakesDigitsAsNumbersAndIgnoresCase) {
    // Only the sign of the result is tested, as its size carries no meaning and depends on which
    // comparison gave it.
    EXPECT_LT(naturalCompare("Game 2", "Game 10"), 0);
    EXPECT_GT(naturalCompare("Game 10", "Game 2"), 0);
    EXPECT_EQ(naturalCompare("zelda", "Zelda"), 0);
    EXPECT_LT(naturalCompare("disc 2", "Disc 10"), 0);
    EXPECT_LT(naturalCompare("apple", "Banana"), 0);
    EXPECT_NE(naturalCompare("cafe", "caf\xC3\xA9"), 0);  // accents count
    EXPECT_EQ(naturalCompare("", ""), 0);
    EXPECT_LT(naturalCompare("", "a"), 0);

    // Plain byte order would put "Level 10" and "Level 100" before "level 9", both for the digit 1
    // and for the capital L.
    Strings names = {"Level 10", "level 9", "Level 100", "Level 1"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return naturalCompare(a, b) < 0; });
    EXPECT_EQ(names, (Strings{"Level 1", "level 9", "Level 10", "Level 100"}));
}

// ASCII text takes a shorter way through the case maps; it must end where the long way does.
TEST(Text, CaseMapsOfEveryAsciiCharacter) {
    std::string all;
    // Starts at 1; the NUL has its own check below, with an explicit length.
    for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
    std::string lower = all, upper = all;
    // In the "C" locale, which a program starts with, std::tolower and std::toupper change only
    // ASCII letters, so they serve as an independent reference for the short way.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(toLower(all), lower);
    EXPECT_EQ(toUpper(all), upper);
    EXPECT_EQ(toLower(std::string("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(toUpper("Mixed \xC3\xA9 text"), "MIXED \xC3\x89 TEXT");
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

// Sets the three rules for a single character side by side, so that a change that makes one drift
// towards another shows up, then checks isBlankText on whole texts.
TEST(BlankRules, EachTakesItsOwnSetAsBlank) {
    struct Case {
        char32_t c;
        bool controlOrSpace, asciiSpace, unicodeSpace;
    };
    // NUL and escape are blank only to the trim rule, U+00A0 and U+3000 only to the Unicode rule.
    // DEL and the zero width space U+200B are blank to none of them.
    const Case cases[] = {
        {U' ', true, true, true},      {U'\t', true, true, true},     {U'\r', true, true, true},
        {U'\v', true, true, true},     {U'\0', true, false, false},   {U'\x1b', true, false, false},
        {U'a', false, false, false},   {U'\x7f', false, false, false}, {U'\u00a0', false, false, true},
        {U'\u3000', false, false, true}, {U'\u200b', false, false, false},
    };
    for (const Case& c : cases) {
        // The first two rules take a single byte. U+3000 cut down to a char would become NUL and
        // wrongly pass as blank, so they are asked about ASCII only.
        if (c.c < 0x80) {
            EXPECT_EQ(isControlOrSpace(static_cast<char>(c.c)), c.controlOrSpace) << static_cast<int>(c.c);
            EXPECT_EQ(isAsciiSpace(static_cast<char>(c.c)), c.asciiSpace) << static_cast<int>(c.c);
        }
        EXPECT_EQ(isUnicodeSpace(c.c), c.unicodeSpace) << static_cast<int>(c.c);
    }
    EXPECT_TRUE(isBlankText(""));
    EXPECT_TRUE(isBlankText(std::string(" \t\0\x1f", 4)));
    EXPECT_FALSE(isBlankText(" \xc2\xa0 "));  // bytes above 0x7F are text to trim
    EXPECT_FALSE(isBlankText(" x "));
}

}  // namespace
}  // namespace qn
