#include "library/ui/title_order.h"

#include <gtest/gtest.h>

#include <random>

#include "library/model/game.h"
#include "library/scan/title_sort.h"

namespace qn {
namespace {

std::vector<std::string> ids(const std::vector<const Game*>& games) {
    std::vector<std::string> out;
    for (const Game* g : games) out.push_back(g->id);
    return out;
}

// What the remembered order must always give: a fresh sort of the same games.
std::vector<std::string> freshOrder(const std::vector<const Game*>& games) {
    std::vector<const Game*> sorted = games;
    titles::sortByTitle(sorted);
    return ids(sorted);
}

TEST(TitleOrder, AgreesWithAFreshSortAcrossChanges) {
    const char* const names[] = {"Final Fantasy", "Final Fantasy VII", "Final Fantasy X", "Zelda", "The Zelda",
                                 "Mario 64",      "Mario Kart",        "Mario",            "Doom II", "doom"};
    std::mt19937 random(7);
    std::vector<Game> games(400);
    for (size_t i = 0; i < games.size(); ++i) {
        games[i].id = "g" + std::to_string(i);
        games[i].title = names[random() % 10];
        games[i].sortOrder = static_cast<int32_t>(random() % 50);  // many full ties
    }
    // One multi-disc set, in disc order rather than title order.
    for (size_t i = 0; i < 3; ++i) {
        games[i].title = "Lunar";
        games[i].discGroupIDString = "lunar";
        games[i].discGroupOrder = static_cast<int32_t>(2 - i);
    }
    auto pointers = [&](size_t count) {
        std::vector<const Game*> list;
        for (size_t i = 0; i < count; ++i) list.push_back(&games[i]);
        return list;
    };

    TitleOrder order;
    std::vector<const Game*> list = pointers(300);
    const std::vector<std::string> expected = freshOrder(list);
    order.sort(list);
    EXPECT_EQ(ids(list), expected);

    // The same games handed in another order: equal titles keep the order they came in.
    list = pointers(300);
    std::shuffle(list.begin(), list.end(), random);
    const std::vector<std::string> shuffled = freshOrder(list);
    EXPECT_NE(shuffled, expected);
    order.sort(list);
    EXPECT_EQ(ids(list), shuffled);

    // A few renamed games, new games and removed games are placed among the others.
    games[3].libraryDisplayName = "Aaa First";
    games[1].discGroupOrder = 5;
    games[17].sortOrder = -1;
    games[250].ignoresRomanNumeralsInSort = true;
    list = pointers(320);
    list.erase(list.begin() + 10, list.begin() + 30);
    const std::vector<std::string> changed = freshOrder(list);
    order.sort(list);
    EXPECT_EQ(ids(list), changed);
    EXPECT_EQ(ids(list).front(), "g3");

    // Many changes at once.
    for (size_t i = 4; i < games.size(); i += 2) games[i].title = names[random() % 10] + std::string(" Remix");
    list = pointers(400);
    const std::vector<std::string> remixed = freshOrder(list);
    order.sort(list);
    EXPECT_EQ(ids(list), remixed);

    // A small list after a large one (the large one's games are forgotten).
    list = pointers(5);
    const std::vector<std::string> few = freshOrder(list);
    order.sort(list);
    EXPECT_EQ(ids(list), few);
}

}  // namespace
}  // namespace qn
