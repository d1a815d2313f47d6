// The title functions must give the same answers whatever locale the process runs in: keys
// computed on one machine are compared with keys computed on another.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <optional>
#include <string>
#include <thread>

#include "foundation/text.h"
#include "library/scan/titles.h"

namespace qn::titles {
namespace {

const char* const kSamples[] = {
    "Pok\u00E9mon_Ruby_(Europe)_[!]",
    "Final Fantasy VII (USA) (Disc 2).chd",
    "\u00C9LAN\u00A0VITAL\u3000(Japan) v2",
    "\u014Ckami HD (1,5 GiB)",
    "Caf\u00E9(\u00E9)Bar 0100ABCDEF012345",
    "Legend of Zelda, The (USA)",
    "\u0422\u0435\u0442\u0440\u0438\u0441 Tetris II",
    "Clock Tower: The First Fear",
    ".hack - G.U. Vol.1 - Rebirth",
    "Stra\u00DFe CD\u00A02 \u00DCber",
};

// Every function family over the samples, written into one text.
std::string digest() {
    std::string out;
    auto add = [&out](const std::string& text) { out += text + "\n"; };
    for (const char* sample : kSamples) {
        add(join(words(sample), "|"));
        add(searchWords(sample));
        add(exactKey(sample));
        add(regionCode(sample));
        add(joinInlineBrackets(sample));
        add(romanToDigits(sample));
        add(sortTitle(sample));
        add(searchQueryFromStem(sample));
        add(titleKey(sample));
        add(cleanStem(sample));
        add(coverSearchQuery(sample, sample));
        add(join(searchCandidates(sample, sample), "|"));
        add(std::to_string(discNumber(sample).value_or(-7)));
        add(std::to_string(rommDiscNumber(sample).value_or(-7)));
        add(looksLikeFileName(sample) ? "file" : "title");
        add(splitSubtitle(sample).value_or("-"));
        add(join(screenScraperQueries(sample), "|"));
        for (const char* other : kSamples) {
            out += titlesMatch(sample, other) ? 'm' : '.';
            out += volumesAgree(sample, other) ? 'v' : '.';
            const int order = sequelCompare(sample, other);
            out += order < 0 ? '<' : (order > 0 ? '>' : '=');
        }
        add("");
    }
    return out;
}

// Runs digest on a fresh thread (the natural-order collator is cached per thread) with LANG,
// the C library's locale and the C++ global locale all set to the named locale.
std::string digestUnder(const char* name) {
    const char* oldLang = std::getenv("LANG");
    const std::string savedLang = oldLang ? oldLang : "";
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const std::locale savedGlobal;

    setenv("LANG", name, 1);
    std::setlocale(LC_ALL, name);
    try {
        std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
        // The locale is not installed here: its UTF-8 sibling still changes the wide classes.
        std::locale::global(std::locale("C.UTF-8"));
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    std::string result;
    std::thread worker([&result] { result = digest(); });
    worker.join();

    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, savedC.c_str());
    if (oldLang) {
        setenv("LANG", savedLang.c_str(), 1);
    } else {
        unsetenv("LANG");
    }
    return result;
}

TEST(TitleLocale, ResultsDoNotDependOnTheLocale) {
    // The UTF-8 locale goes first, so patterns compiled on first use see it.
    const std::string utf8 = digestUnder("en_US.UTF-8");
    const std::string plain = digestUnder("C");
    EXPECT_EQ(plain, utf8);
    EXPECT_NE(plain.find("pokemonruby"), std::string::npos);
}

}  // namespace
}  // namespace qn::titles
