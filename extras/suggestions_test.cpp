/*
 * Checks how titles turn into comparison keys and how recommendations rank against an owned
 * library. The Rank tests pass hand-built lists and an OwnedIndex straight to rank(), so each
 * expected score can be worked out term by term. The fixture test takes the longer way: it seeds
 * games into a Store, calls suggestionsFor() and looks the results up with findSuggestion(). That
 * way also reads the shared state and the dismissals, so SetUp puts both back first.
 */
#include "extras/suggestions.h"

#include <gtest/gtest.h>

#include "extras/recommendation_actions.h"
#include "extras/recommendations_state.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/temp_dir.h"

namespace qn::recs {
namespace {

TEST(NormalizeTitle, Keys) {
    struct Case {
        const char* title;
        const char* key;
    };
    // Words and phrases are dropped whole, not as letters: "the" goes from "Symphony of the
    // Night", but "Theme" keeps it. "Ultimate Edition" goes as a phrase, while "Special Edition"
    // loses only "Edition". Closed brackets go with their content; the unclosed "(Europe" keeps
    // its word. A letter outside ASCII leaves nothing behind, hence "pokmonred". A title made up
    // only of dropped words ends as an empty key.
    const Case cases[] = {
        {"The Witcher 3: Wild Hunt - Game of the Year Edition", "witcher3wildhunt"},
        {"Fallout: New Vegas Ultimate Edition", "falloutnewvegas"},
        {"Castlevania: Symphony of the Night", "castlevaniasymphonyofnight"},
        {"Ratchet & Clank", "ratchetandclank"},
        {"Super Metroid (USA) [!]", "supermetroid"},
        {"Baldur's Gate 3", "baldursgate3"},
        {"Death Stranding Director's Cut", "deathstranding"},
        {"Skyrim Special Edition", "skyrimspecial"},
        {"Theme Hospital", "themehospital"},
        {"Pok\u00E9mon Red", "pokmonred"},
        {"The", ""},
        {"GOTY Edition", ""},
        {"Disco Elysium - The Final Cut", "discoelysium"},
        {"Portal\u2122 2\u00AE \u00A9 Valve", "portal2valve"},
        {"Doom (1993) (Rev 1) [a] [!] (Europe", "doomeurope"},
        {"Directors Cut Rally", "rally"},
        {"Director\ns Cut", "directorscut"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeTitle(c.title), c.key) << c.title;
}

Recommendation entry(const std::string& id, const std::string& title, std::optional<int32_t> steamAppId,
                     std::vector<std::string> tags, std::vector<std::string> similarTo = {}) {
    Recommendation r;
    r.id = id;
    r.title = title;
    r.store = "gog";
    r.url = "https://www.gog.com/en/game/" + id;
    r.steamAppId = steamAppId;
    r.tags = std::move(tags);
    r.similarTo = std::move(similarTo);
    return r;
}

// The order matters: the scores expected below include a share of 0.1 * (n - i) / n for the place
// in the list, so Hollow Knight at i = 0 of 2 starts at 0.1 and Dead Cells at 0.05.
const std::vector<Recommendation> kMetroidvanias = {
    entry("hollow-knight", "Hollow Knight", 367520, {"metroidvania", "action", "platformer"}),
    entry("dead-cells", "Dead Cells", std::nullopt, {"roguelite", "metroidvania", "action"},
          {"Hollow Knight", "Castlevania: Symphony of the Night", "Hades", "Rogue Legacy", "Super Metroid"}),
};

OwnedIndex metroidvaniaLibrary() {
    OwnedIndex owned;
    owned.titles = {{"supermetroid", "Super Metroid"}, {"hollowknight", "Hollow Knight"}};
    owned.played = {"supermetroid"};
    owned.steamAppIds = {367520};
    return owned;
}

TEST(Rank, ScoresSimilarPlayedAndTagBonusesAboveThePosition) {
    const std::vector<Suggestion> ranked = rank(kMetroidvanias, metroidvaniaLibrary(), {});
    ASSERT_EQ(ranked.size(), 1u) << "Hollow Knight is owned through its Steam id";
    EXPECT_EQ(ranked[0].id, "dead-cells");
    // Dead Cells is second of two, which gives 0.05. Each owned title in similarTo adds 3 (Hollow
    // Knight, Super Metroid), the played one 2 more, and each tag shared with the owned Hollow
    // Knight entry 1 (metroidvania, action). "roguelite" adds nothing, as no owned entry has it.
    EXPECT_DOUBLE_EQ(ranked[0].score, 0.05 + 3 + 3 + 2 + 1 + 1);
    // Hollow Knight comes first in similarTo, yet the played title is the one named.
    EXPECT_EQ(ranked[0].reason, "Because you play Super Metroid");
    EXPECT_EQ(ranked[0].similarTo.size(), 5u) << "the whole recommendation comes along";

    const std::vector<Recommendation> farming = {
        entry("stardew-valley", "Stardew Valley", 413150, {"farming"}),
        entry("terraria", "Terraria", 105600, {"sandbox"}, {"Minecraft", "Starbound", "Stardew Valley"}),
    };
    OwnedIndex stardew;
    stardew.titles = {{"stardewvalley", "Stardew Valley"}};
    const std::vector<Suggestion> terraria = rank(farming, stardew, {});
    ASSERT_EQ(terraria.size(), 1u);
    // No tag is shared and nothing was played: 0.05 for second of two, plus 3 for one owned
    // similar title.
    EXPECT_DOUBLE_EQ(terraria[0].score, 3.05);
    EXPECT_EQ(terraria[0].reason, "Because you have Stardew Valley");
}

TEST(Rank, AnEmptyLibraryKeepsTheListOrderAsStaffPicks) {
    std::vector<Recommendation> entries = kMetroidvanias;
    entries.push_back(entry("itch-game", "Itch Game", std::nullopt, {}));
    entries.back().store = "itch";
    const std::vector<Suggestion> ranked = rank(entries, {}, {});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].id, "hollow-knight");
    EXPECT_DOUBLE_EQ(ranked[0].score, 0.1);
    EXPECT_EQ(ranked[0].reason, "Staff pick on GOG");
    EXPECT_EQ(ranked[1].id, "dead-cells");
    EXPECT_EQ(ranked[2].reason, "Staff pick on itch");
    EXPECT_GT(ranked[2].score, 0.0);
}

TEST(Rank, ADismissedEntryStillCountsAndLendsItsTags) {
    std::vector<Recommendation> entries = {
        entry("owned-rogue", "Rogue Legacy", std::nullopt, {"roguelite"}),
        entry("a", "A", std::nullopt, {"Roguelite", "puzzle"}),
        entry("b", "B", std::nullopt, {"roguelite", "puzzle"}),
    };
    OwnedIndex owned;
    owned.titles = {{"roguelegacy", "Rogue Legacy"}};
    const std::vector<Suggestion> ranked = rank(entries, owned, {"owned-rogue", "a"});
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].id, "b");
    // Third of three gives 0.1 / 3 = 1 / 30, although the other two are dismissed. The owned entry
    // lends "roguelite" for 1 point; "puzzle" is shared only with an entry that is not owned and
    // adds nothing.
    EXPECT_DOUBLE_EQ(ranked[0].score, 1.0 / 30.0 + 1.0) << "n counts all three entries";
    EXPECT_EQ(ranked[0].reason, "Like other roguelite games you own");

    entries.erase(entries.begin() + 2);
    const std::vector<Suggestion> capital = rank(entries, owned, {});
    ASSERT_EQ(capital.size(), 1u);
    EXPECT_EQ(capital[0].reason, "Staff pick on GOG") << "tags compare byte for byte";
}

class Suggestions : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
        resetDismissed();
        const auto locked = state().lock();
        State& s = *locked;
        s.entries = {
            entry("hollow-knight", "Hollow Knight", 367520, {"metroidvania"}),
            entry("the-game", "The Game", 99, {}, {"Super Metroid"}),
            entry("dead-cells", "Dead Cells", std::nullopt, {}, {"Super Metroid", "Hollow Knight"}),
        };
        s.shown.clear();
    }
    void TearDown() override { store.close(); }

    // Declared before the store, so it is destroyed after it and the folder outlives the database
    // inside.
    test::TempDir dir{"quarn-recs"};
    Store store;
};

TEST_F(Suggestions, TheLibraryIsIndexedByTitleKeyAndSteamId) {
    // an empty key: its Steam id does not count either
    test::seed(store, Game{.id = "1", .title = "The", .romPath = "/games/1", .librarySourceID = "steam",
                           .storefrontGameID = "367520"});
    // first with the key: its title is the one named
    test::seed(store, Game{.id = "2", .title = "Super Metroid (USA)", .romPath = "/games/2"});
    // played: the key counts as played
    test::seed(store, Game{.id = "3", .title = "SUPER METROID [!]", .romPath = "/games/3", .lastPlayed = 1700000000.0});
    // "The Game" reduces to the key "game" as well. The Steam id here is no number, so ownership
    // rests on the key alone.
    test::seed(store, Game{.id = "4", .title = "Game", .romPath = "/games/4", .librarySourceID = "steam",
                           .storefrontGameID = "not a number"});
    const std::vector<Suggestion> ranked = suggestionsFor(store);
    ASSERT_EQ(ranked.size(), 2u) << "The Game is owned by its key";
    // Dead Cells is last of three but scores 1 / 30 + 3 + 2 for the owned and played Super
    // Metroid, ahead of the 0.1 Hollow Knight has for first place.
    EXPECT_EQ(ranked[0].id, "dead-cells");
    EXPECT_EQ(ranked[0].reason, "Because you play Super Metroid (USA)");
    EXPECT_EQ(ranked[1].id, "hollow-knight");

    ASSERT_TRUE(findSuggestion("dead-cells"));
    EXPECT_EQ(findSuggestion("dead-cells")->reason, ranked[0].reason);
    EXPECT_FALSE(findSuggestion("the-game"));
    EXPECT_FALSE(findSuggestion("Dead-Cells"));

    dismiss("dead-cells");
    // This game has a usable title key, so Hollow Knight is now owned, and with Dead Cells
    // dismissed no entry is left.
    test::seed(store, Game{.id = "5", .title = "Hollow Knight", .romPath = "/games/5", .librarySourceID = "steam",
                           .storefrontGameID = "367520"});
    EXPECT_TRUE(suggestionsFor(store).empty());
    EXPECT_FALSE(findSuggestion("dead-cells")) << "the shown list follows the last ranking";
    resetDismissed();
}

}  // namespace
}  // namespace qn::recs
