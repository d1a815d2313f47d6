/*
 * Pins the exact scores and the selection rules with hand-made candidates, without store or
 * network. The score table comes first, since the expectations about margins in the next test
 * build on those sums; the last test covers the choice by key and system.
 */
#include "covers/candidates.h"

#include <gtest/gtest.h>

namespace qn::covers {
namespace {

// Ids default to 0 for tests that look at titles only; where titles are equal, gameId tells which
// candidate was taken.
Match candidate(const std::string& title, int systemId = 0, int gameId = 0) {
    Match match;
    match.source = "screenscraper";
    match.title = title;
    match.systemId = systemId;
    match.gameId = gameId;
    return match;
}

TEST(TitleScore, RewardsEqualWordsAndPunishesMissingNumbersAndExtraWords) {
    struct Case {
        const char* query;
        const char* title;
        int score;
    };
    // The sums show where each rule stops. "Super Mario World 2" has one extra word, but the query
    // has three words, so nothing is taken off and 245 remains. "final fantasy viii" loses 120 for
    // the absent 7 and 55 for the extra word, which gives -145.
    const Case cases[] = {
        {"super mario world", "Super Mario World", 505},  // 200 + 120 + 80 + 60 + 3 x 15
        {"  Super Mario World ", "super mario world", 505},
        {"zelda", "the legend of zelda", -70},  // 80 + 15 - 55 x 3
        // Two shared words, token 7 found as "vii", one title word missing from a two-word query.
        {"final fantasy 7", "final fantasy vii", 30 + 40 - 55},
        {"final fantasy 7", "final fantasy viii", 30 - 120 - 55},
        {"super mario world", "Super Mario World 2", 120 + 80 + 45},
        {"", "Tetris", 0},
        {"Tetris", "   ", 0},
        {"sonic", "sonic", 200 + 120 + 80 + 60 + 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titleScore(c.query, c.title), c.score) << c.query << " / " << c.title;
    }
}

TEST(BestByTitleScore, TakesTheClearLeaderOnly) {
    // 505 and 245.
    const std::vector<Match> close = {candidate("Super Mario World"), candidate("Super Mario World 2")};
    const std::vector<Match> near = {candidate("Super Mario World", 1, 1), candidate("Super Mario World", 2, 2)};
    EXPECT_FALSE(bestByTitleScore("super mario world", near, 80, false)) << "equal scores are too close to call";
    EXPECT_EQ(bestByTitleScore("super mario world", near, 0, false)->gameId, 1) << "equal scores keep their order";
    EXPECT_EQ(bestByTitleScore("super mario world", close, 1, false)->title, "Super Mario World");
    // The lead is 505 - 245 = 260, so a margin of 260 still passes and 261 does not.
    EXPECT_EQ(bestByTitleScore("super mario world", close, 260, false)->title, "Super Mario World");
    EXPECT_FALSE(bestByTitleScore("super mario world", close, 261, false));

    // Neither title shares anything with the one-word query, so both score -55.
    const std::vector<Match> poor = {candidate("Doom", 0, 1), candidate("Quake", 0, 2)};
    EXPECT_FALSE(bestByTitleScore("zelda", poor, 1, false)) << "nothing scores above 0";
    EXPECT_EQ(bestByTitleScore("zelda", poor, 1, true)->gameId, 1) << "take-best takes the first of equals";
    // This title scores -70, yet take-best ignores both the sign and the margin.
    EXPECT_EQ(bestByTitleScore("zelda", {candidate("the legend of zelda")}, 1000, true)->title, "the legend of zelda");
    EXPECT_FALSE(bestByTitleScore("zelda", {}, 1, true));
    EXPECT_EQ(bestByTitleScore("tetris", {candidate("Tetris")}, 1000, false)->title, "Tetris") << "a lone candidate";
}

TEST(PickByTitleKey, PrefersTheRequestedSystem) {
    const std::set<std::string> keys = {"sonicthehedgehog"};
    // The third title has a key of its own that is not accepted; it is there only to occupy system
    // 4.
    const std::vector<Match> list = {candidate("Sonic the Hedgehog", 1, 10), candidate("Sonic The Hedgehog", 2, 20),
                                     candidate("Sonic the Hedgehog 2", 4, 40)};
    EXPECT_EQ(pickByTitleKey(list, keys, 0, false)->gameId, 10);
    EXPECT_EQ(pickByTitleKey(list, keys, 2, true)->gameId, 20);
    EXPECT_FALSE(pickByTitleKey(list, keys, 4, true)) << "the near title on system 4 blocks the others";
    EXPECT_EQ(pickByTitleKey(list, keys, 7, true)->gameId, 10) << "nothing on system 7: the first accepted";
    EXPECT_FALSE(pickByTitleKey(list, {"tetris"}, 0, false));
    EXPECT_FALSE(pickByTitleKey({candidate("!!!", 1)}, {""}, 1, true)) << "an empty key is never accepted";
}

}  // namespace
}  // namespace qn::covers
