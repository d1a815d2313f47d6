/*
 * Checks how a locale name splits into language and country, which environment variable supplies
 * that name, and how the currency symbol reads without its position mark. The last two depend on
 * the process environment, so those tests set or remove variables through scoped objects, and the
 * order of nesting decides which value is in force.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include "testing/compiled_locale.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

TEST(Locale, NamesReadAsLanguageCountryCodesetAndModifier) {
    struct Case {
        const char* value;
        const char* language;
        const char* country;
    };
    // A bad language voids the whole name, a bad country only itself: "x_Y" gives nothing since
    // one letter is too short, while "de_DE&x=1" keeps "de" and drops a country of six characters
    // where three are the limit.
    const Case cases[] = {
        {"de_DE.UTF-8", "de", "DE"}, {"pt_BR", "pt", "BR"},      {"sr_RS@latin", "sr", "RS"},
        {"fr", "fr", ""},            {"ast_ES.UTF-8", "ast", "ES"}, {"C", "", ""},
        {"POSIX", "", ""},           {"C.UTF-8", "", ""},          {"", "", ""},
        {"x_Y", "", ""},             {"de_DE&x=1", "de", ""},      {"en_US.UTF-8@euro", "en", "US"},
    };
    for (const Case& c : cases) {
        const LocaleName name = parseLocaleName(c.value);
        EXPECT_EQ(name.language, c.language) << c.value;
        EXPECT_EQ(name.country, c.country) << c.value;
    }
}

TEST(Locale, TheFirstVariableThatIsSetDecides) {
    // An empty value counts as not set, so the search moves on to LC_MESSAGES.
    test::ScopedEnvironment all("LC_ALL", "");
    test::ScopedEnvironment messages("LC_MESSAGES", "sv_SE.UTF-8");
    test::ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(userLocaleName().language, "sv");
    {
        test::ScopedEnvironment override("LC_ALL", "C");
        EXPECT_EQ(userLocaleName().language, "") << "LC_ALL=C names no language, whatever the others say";
    }
    test::ScopedEnvironment noMessages("LC_MESSAGES", std::nullopt);
    EXPECT_EQ(userLocaleName().country, "DE");
}

TEST(Locale, CurrencySymbolWithoutItsPositionMark) {
    test::TempDir folder("quarn-locale");
    ASSERT_TRUE(test::compileLocale(folder.path(), "de_DE", "UTF-8"));
    // glibc looks for compiled locales in LOCPATH, so no German locale has to be installed.
    test::ScopedEnvironment path("LOCPATH", folder.path());
    test::ScopedEnvironment monetary("LC_MONETARY", std::nullopt);
    {
        test::ScopedEnvironment all("LC_ALL", "de_DE.UTF-8");
        EXPECT_EQ(currencySymbol(), "\u20AC");
    }
    for (const char* value : {"C", "POSIX", "xx_YY.UTF-8"}) {
        test::ScopedEnvironment all("LC_ALL", value);
        EXPECT_EQ(currencySymbol(), "") << value << ": no symbol, or a locale that is not installed";
    }
}

}  // namespace
}  // namespace qn::platform
