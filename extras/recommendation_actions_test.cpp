/*
 * Checks store names, affiliate links, cover addresses and the stored dismissals. Dismissals go
 * through the program's settings and link templates through the shared state that parseFile fills,
 * so the dismissal tests clear their key before they end. The other cases pass their input
 * directly.
 */
#include "extras/recommendation_actions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extras/recommendations.h"
#include "foundation/settings.h"

namespace qn::recs {
namespace {

TEST(RecommendationActions, DismissalsAreSortedWithoutRepeatsAndResetRemovesTheKey) {
    // The setting is shared by the whole process, so the test starts by clearing what may be
    // there.
    resetDismissed();
    EXPECT_EQ(dismissedCount(), 0u);
    dismiss("b");
    dismiss("a");
    // Adding an id twice must leave the count at 2.
    dismiss("a");
    EXPECT_EQ(dismissedCount(), 2u);
    EXPECT_EQ(Settings::instance().get("Library.Recommendations.Dismissed"), nlohmann::json({"a", "b"}));
    resetDismissed();
    EXPECT_EQ(dismissedCount(), 0u);
    EXPECT_FALSE(Settings::instance().has("Library.Recommendations.Dismissed"));
}

TEST(RecommendationActions, AMalformedDismissalSettingCountsOnlyItsTextsAndIsRewrittenWellFormed) {
    Settings::instance().set("Library.Recommendations.Dismissed", nlohmann::json::array({"x", "y", 3}));
    EXPECT_EQ(dismissedCount(), 2u);
    // These braces build an object, not an array. It counts as no dismissals, and the next dismiss
    // replaces it with an array.
    Settings::instance().set("Library.Recommendations.Dismissed", nlohmann::json({{"x", 1}}));
    EXPECT_EQ(dismissedCount(), 0u);
    dismiss("z");
    EXPECT_EQ(Settings::instance().get("Library.Recommendations.Dismissed"), nlohmann::json({"z"}));
    resetDismissed();
}

TEST(RecommendationActions, StoreNames) {
    EXPECT_EQ(storeDisplayName("gog"), "GOG");
    EXPECT_EQ(storeDisplayName("gmg"), "Green Man Gaming");
    EXPECT_EQ(storeDisplayName("humble"), "Humble");
    EXPECT_EQ(storeDisplayName("fanatical"), "Fanatical");
    EXPECT_EQ(storeDisplayName("itch"), "itch");
    // Keys are compared with their case, so this one is unknown and comes back unchanged.
    EXPECT_EQ(storeDisplayName("Gog"), "Gog");
    EXPECT_EQ(storeDisplayName("steam"), "steam");
}

TEST(RecommendationActions, AffiliateTemplates) {
    const std::string url = "https://www.gog.com/en/game/x?a=1";
    struct Case {
        const char* linkTemplate;
        std::string link;
    };
    // In the encoded form ":" becomes %3A, "/" %2F, "?" %3F and "=" %3D. A template without a
    // placeholder is used as it stands, and the game's URL is dropped.
    const Case cases[] = {
        {"", url},
        {"https://aff.example/?u={url}", "https://aff.example/?u=https%3A%2F%2Fwww.gog.com%2Fen%2Fgame%2Fx%3Fa%3D1"},
        {"{rawurl}#ref={url}", url + "#ref=https%3A%2F%2Fwww.gog.com%2Fen%2Fgame%2Fx%3Fa%3D1"},
        {"https://aff.example/plain", "https://aff.example/plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(applyAffiliate(c.linkTemplate, url), c.link) << c.linkTemplate;
    EXPECT_EQ(applyAffiliate("{rawurl}!", "https://s/{url}"), "https://s/{url}!") << "inserted text is not searched again";

    // Fills the shared state that linkFor reads. The store gog has an empty template and humble
    // has none, and both must give the plain URL.
    ASSERT_TRUE(parseFile(R"({"affiliate": {"gmg": "https://aff.example/?u={url}", "gog": ""},
                             "games": [{"id": "a", "title": "t", "url": "https://s/a"}]})"));
    Recommendation gmg;
    gmg.store = "gmg";
    gmg.url = "https://s/a";
    EXPECT_EQ(linkFor(gmg), "https://aff.example/?u=https%3A%2F%2Fs%2Fa");
    EXPECT_TRUE(hasAffiliateLink(gmg));
    for (const char* store : {"gog", "humble"}) {
        Recommendation plain = gmg;
        plain.store = store;
        EXPECT_EQ(linkFor(plain), "https://s/a");
        EXPECT_FALSE(hasAffiliateLink(plain));
    }
}

TEST(RecommendationActions, CoverFromTheEntryElseSteamsPortrait) {
    // The same record is filled step by step: nothing gives an empty address, a Steam id gives the
    // portrait, and a cover of its own then wins over the id.
    Recommendation r;
    EXPECT_EQ(coverUrl(r), "");
    r.steamAppId = 367520;
    EXPECT_EQ(coverUrl(r), "https://cdn.cloudflare.steamstatic.com/steam/apps/367520/library_600x900_2x.jpg");
    r.cover = "https://img.example/c.png";
    EXPECT_EQ(coverUrl(r), "https://img.example/c.png");
}

}  // namespace
}  // namespace qn::recs
