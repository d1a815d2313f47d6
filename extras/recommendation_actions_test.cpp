#include "extras/recommendation_actions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::recs {
namespace {

TEST(RecommendationActions, DismissalsAreSortedWithoutRepeatsAndResetRemovesTheKey) {
    resetDismissed();
    EXPECT_EQ(dismissedCount(), 0u);
    dismiss("b");
    dismiss("a");
    dismiss("a");
    EXPECT_EQ(dismissedCount(), 2u);
    EXPECT_EQ(Settings::instance().get("Library.Recommendations.Dismissed"), nlohmann::json({"a", "b"}));
    resetDismissed();
    EXPECT_EQ(dismissedCount(), 0u);
    EXPECT_FALSE(Settings::instance().has("Library.Recommendations.Dismissed"));
}

TEST(RecommendationActions, StoreNames) {
    EXPECT_EQ(storeDisplayName("gog"), "GOG");
    EXPECT_EQ(storeDisplayName("gmg"), "Green Man Gaming");
    EXPECT_EQ(storeDisplayName("humble"), "Humble");
    EXPECT_EQ(storeDisplayName("fanatical"), "Fanatical");
    EXPECT_EQ(storeDisplayName("itch"), "itch");
}

}  // namespace
}  // namespace qn::recs
