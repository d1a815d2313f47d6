/*
 * Checks the system and slug tables against each other and the lookups built on them. Two tests
 * walk the whole tables, so a new row is covered without a new case, though the expected row
 * counts have to be raised with it. The others pin single results, above all those that depend on
 * the order of the alias table or on slugs being tried before text.
 */
#include "emulators/systems.h"

#include <gtest/gtest.h>

#include <set>

namespace qn::systems {
namespace {

TEST(Systems, TablesHoldTheirRows) {
    EXPECT_EQ(systemRows().size(), 75u);
    EXPECT_EQ(slugRows().size(), 84u);
    // Strictly less, so this rules out repeated ids as well as a wrong order.
    for (size_t i = 1; i < systemRows().size(); ++i) EXPECT_LT(systemRows()[i - 1].id, systemRows()[i].id);
    // Every system has a slug and every slug names a system.
    std::set<int32_t> idsWithSlug;
    for (const SlugRow& row : slugRows()) {
        EXPECT_TRUE(isKnown(row.id)) << row.slug;
        idsWithSlug.insert(row.id);
    }
    // Each id in the set was just checked to be a known system, so equal sizes mean that no system
    // lacks a slug.
    EXPECT_EQ(idsWithSlug.size(), systemRows().size());
}

// id -> name -> id and slug -> id -> name hold for the whole table.
TEST(Systems, RoundTripsOverTheWholeTable) {
    for (const SystemRow& row : systemRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(displayName(row.id), row.name);
        EXPECT_EQ(idFromText(row.name), row.id);
        EXPECT_EQ(idFromText(std::string("  ") + row.name + "\t"), row.id);
    }
    for (const SlugRow& row : slugRows()) {
        SCOPED_TRACE(row.slug);
        EXPECT_EQ(idFromSlug(row.slug), row.id);
        EXPECT_EQ(slugDisplayName(row.slug), displayName(row.id));
        // "tic_80" has no system and must be passed over. The text "xbox" would give 32 for each
        // row if it were tried before the slugs.
        EXPECT_EQ(idFromSlugsOrText({"tic_80", row.slug}, "xbox"), row.id);
    }
}

TEST(Systems, DisplayNamesAndKnownIds) {
    EXPECT_EQ(displayName(31), "PC Engine / TurboGrafx-16");
    EXPECT_EQ(displayName(104), "Magnavox Odyssey\xC2\xB2");
    // A \x escape takes in all hex digits that follow it; the "m" is not one, so the escape ends
    // where it should.
    EXPECT_EQ(displayName(211), "Pok\xC3\xA9mon Mini");
    EXPECT_EQ(displayName(0), "System 0");
    EXPECT_EQ(displayName(999), "System 999");
    EXPECT_EQ(displayName(-1), "System -1");
    // 24 and 30 are gaps inside the table, and 139 comes right after the row for 138.
    for (int32_t id : {24, 30, 139}) EXPECT_FALSE(isKnown(id)) << id;
    EXPECT_TRUE(isKnown(225));
}

TEST(Systems, Slugs) {
    struct Case {
        const char* slug;
        std::optional<int32_t> id;
        const char* name;
    };
    // Rows with an id expect the system's name, even where several slugs share it; rows without
    // one expect the slug written as a title.
    const Case cases[] = {
        {"nintendo_super_nes", 4, "Super Nintendo"},
        {"Nintendo_Super_NES", 4, "Super Nintendo"},
        {"commodore_pet", 66, "Commodore 64"},
        {"atari_8bit", 26, "Atari 2600"},
        {"sony_psp", 61, "PSP"},
        {"adobe_flash", std::nullopt, "Adobe Flash"},
        {"arduboy", std::nullopt, "Arduboy"},
        {"sharp_x1", std::nullopt, "Sharp X1"},
        {"tic_80", std::nullopt, "Tic 80"},
        {"wasm4", std::nullopt, "Wasm4"},
        {"Mixed_case slug", std::nullopt, "Mixed Case Slug"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        EXPECT_EQ(idFromSlug(c.slug), c.id);
        EXPECT_EQ(slugDisplayName(c.slug), c.name);
    }
}

TEST(Systems, FreeText) {
    struct Case {
        const char* text;
        std::optional<int32_t> id;
    };
    // "SNES" and "PS4" are neither names nor aliases and contain no alias, so they give nothing,
    // although both systems are in the table under their full names.
    const Case cases[] = {
        {"  Super Nintendo  ", 4},      // a system name, after trimming
        {"GBA", 12},                    // an alias
        {"Sony PlayStation 2", 58},     // contains an alias
        {"Nintendo Wii U", 18},         // "wii u" before "wii"
        {"PlayStation Portable", 57},   // "playstation" before "psp"
        {"PC Engine", 138},             // through "pc"
        {"Macintosh", 135},             // "mac" is DOS, not Windows
        {"MS-DOS", 135},
        {"Sega Genesis", 1},
        {"xbox 360 games", 33},
        {"Game Boy Color", 10},
        {"SNES", std::nullopt},
        {"PS4", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(idFromText(c.text), c.id) << c.text;
}

TEST(Systems, SlugsBeforeText) {
    // Both arguments name a system here, so 61 shows that the slug wins over the text.
    EXPECT_EQ(idFromSlugsOrText({"tic_80", "sony_psp"}, "Sega Genesis"), 61);
    EXPECT_EQ(idFromSlugsOrText({"tic_80"}, "Sega Genesis"), 1);
    EXPECT_EQ(idFromSlugsOrText({}, "GBA"), idFromText("GBA"));
    EXPECT_EQ(idFromSlugsOrText({}, ""), std::nullopt);
}

TEST(Systems, SortedListByName) {
    auto list = sortedList();
    ASSERT_EQ(list.size(), 75u);
    std::set<int32_t> ids;
    for (const auto& [id, name] : list) ids.insert(id);
    // As many distinct ids as entries means that no system is listed twice.
    EXPECT_EQ(ids.size(), 75u);
    EXPECT_EQ(list.front().second, "3DO");
    // Digits compare as numbers: "Atari 2600" < "Atari 5200" < "Atari 7800" < "Atari Falcon".
    auto pos = [&](int32_t id) {
        // An id that is not in the list would give the list's size, a position after all others.
        return std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == id; }) - list.begin();
    };
    EXPECT_LT(pos(26), pos(40));
    EXPECT_LT(pos(40), pos(41));
    EXPECT_LT(pos(113), pos(116));  // MSX before MSX2
}

}  // namespace
}  // namespace qn::systems
