#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qn::platform {
namespace {

// Runs the work on a fresh thread (the collator is made once per thread, from the locale
// variables) with LC_ALL naming the locale.
void runUnder(const char* locale, const std::function<void()>& work) {
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    setenv("LC_ALL", locale, 1);
    std::thread worker(work);
    worker.join();
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

// Names of every kind of ASCII text: letters in both cases, digit runs with and without leading
// zeros, blanks, punctuation, symbols and control characters, plus random ones.
std::vector<std::string> sampleNames() {
    std::vector<std::string> names = {
        "",          "a",          "A",           "b",          "Game 2",     "Game 10",    "game 02",
        "Game 002b", "Game2",      "Game 0",      "Game 00",    "Game",       "Game ",      "Game\t1",
        "Game-1",    "Game_1",     "Game.1",      "(Game)",     "[Game]",     "Game (USA)", "Game (Disc 1)",
        "1",         "10",         "9",           "09",         "0",          "-1",         "1e5",
        "a b",       "a-b",        "ab",          "a\x01" "b",  "\x7f",       "~",          "zz",
        "Z",         "x (USA).sfc", "x 1.sfc",    "x.sfc",      "1942.nes",   "Super Mario World",
        "12345678901234567890", "12345678901234567891", "99999999999999999999999",
    };
    std::mt19937 random(20240611);
    const std::string alphabet = "aAbBcCxyzZ0000111223456789  -_.,()[]!'&+~\t\x01\x7f";
    std::uniform_int_distribution<size_t> length(0, 10), pick(0, alphabet.size() - 1);
    for (int n = 0; n < 600; ++n) {
        std::string name;
        for (size_t k = length(random); k > 0; --k) name += alphabet[pick(random)];
        names.push_back(name);
    }
    return names;
}

// Failures are reported from the worker thread, so each names its locale itself.
void expectAgreement(const char* locale, const std::vector<std::string>& names, bool fastExpected) {
    for (size_t i = 0; i < names.size(); ++i) {
        for (size_t j = i; j < names.size(); j += 1 + (i + j) % 7) {
            const std::optional<int> fast = compareNaturalAscii(names[i], names[j]);
            ASSERT_EQ(fast.has_value(), fastExpected) << locale;
            if (!fast) continue;
            const std::optional<int> full = compareNatural(utf8ToUtf16(names[i]), utf8ToUtf16(names[j]));
            ASSERT_TRUE(full) << locale;
            EXPECT_EQ(*fast, *full) << locale << ": \"" << names[i] << "\" \"" << names[j] << '"';
        }
    }
}

// The short way for ASCII names must order them exactly as the collator does.
TEST(NaturalOrder, AsciiTextsCompareAsTheCollatorComparesThem) {
    const std::vector<std::string> names = sampleNames();
    for (const char* locale : {"C", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "sv_SE.UTF-8",
                               "pl_PL.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"}) {
        runUnder(locale, [&] { expectAgreement(locale, names, true); });
    }
}

// The collator cuts digit runs longer than 254 digits into several numbers; those texts are
// left to it, and shorter runs still compare by value.
TEST(NaturalOrder, VeryLongNumbersAreLeftToTheCollator) {
    runUnder("C", [] {
        const std::string longest(254, '7'), tooLong(255, '7');
        const std::string larger = std::string(253, '7') + "8";
        const std::optional<int> fast = compareNaturalAscii("a" + longest + "b", "a" + larger);
        ASSERT_TRUE(fast);
        EXPECT_EQ(*fast, -1);
        EXPECT_EQ(*fast, *compareNatural(utf8ToUtf16("a" + longest + "b"), utf8ToUtf16("a" + larger)));
        EXPECT_EQ(compareNaturalAscii("a" + tooLong, "a1"), std::nullopt);
        EXPECT_EQ(compareNaturalAscii("a1", "a" + tooLong), std::nullopt);
    });
}

// Languages that order some ASCII letters their own way ("ch" in Czech, "aa" in Danish, the
// dotless i in Turkish, "y" in Lithuanian) leave every comparison to the collator.
TEST(NaturalOrder, TailoredAsciiLeavesTheComparisonToTheCollator) {
    const std::vector<std::string> names = {"ch", "h", "aa", "z", "I", "i", "y", "j"};
    for (const char* locale : {"cs_CZ.UTF-8", "da_DK.UTF-8", "tr_TR.UTF-8", "lt_LT.UTF-8", "hu_HU.UTF-8"}) {
        runUnder(locale, [&] { expectAgreement(locale, names, false); });
    }
}

}  // namespace
}  // namespace qn::platform
