/*
 * Exercises linking, renaming, unlinking and repair of groups against a store filled by the
 * fixture. Some tests go through linkEmulators as a caller would; others use setLink to write link
 * fields directly, which allows states that linking refuses or repairs, such as two defaults or
 * mixed platforms. Each test takes the store's mutex first and holds it to the end, as the
 * functions under test require.
 */
#include "library/scan/link_groups.h"

#include <gtest/gtest.h>

#include "library/model/test_support/seed.h"
#include "library/scan/test_support/scan_test_support.h"

namespace qn::links {
namespace {

// The names Alpha, Bravo and Delta sort in the same order as MD-1, MD-2 and MD-3, so member lists
// in name order read as rising ids.
class LinkGroups : public test::ScanFixture {
protected:
    // Three Mega Drive emulators, one NES emulator and one without any platform.
    void SetUp() override {
        ScanFixture::SetUp();
        test::seed(store, Emulator{.id = "MD-1", .name = "Alpha", .screenScraperSystemId = 1});
        test::seed(store, Emulator{.id = "MD-2", .name = "Bravo", .screenScraperSystemId = 1});
        test::seed(store, Emulator{.id = "MD-3", .name = "Delta", .screenScraperSystemId = 1});
        test::seed(store, Emulator{.id = "NES-1", .name = "Echo", .screenScraperSystemId = 3});
        test::seed(store, Emulator{.id = "NONE", .name = "Zulu"});
        StoreLock lock(store.mutex);
        // The refusal and repair cases need an emulator with no platform at all, so the name Zulu
        // must not lead to a catalog platform either.
        ASSERT_FALSE(platformOf(*store.findEmulator("NONE")));
    }

    const Emulator& emulator(const std::string& id) { return *store.findEmulator(id); }

    // Writes the three fields with no checks and no repair. With an empty group and the default
    // arguments it clears the link completely.
    void setLink(const std::string& id, const std::string& group, bool isDefault = false, const std::string& name = "") {
        Emulator e = emulator(id);
        e.linkGroupIDString = group;
        e.isLinkGroupDefault = isDefault;
        e.linkGroupName = name;
        store.upsertEmulator(e);
    }

    std::vector<std::string> memberIds(const Group& group) {
        std::vector<std::string> ids;
        for (const Emulator* member : group.members) ids.push_back(member->id);
        return ids;
    }
};

TEST_F(LinkGroups, LinkingChecksItsInputsAndWritesNothingOnRefusal) {
    StoreLock lock(store.mutex);
    struct Case {
        std::vector<std::string> ids;
        const char* defaultId;
        const char* message;
    };
    // The two Zulu rows reach the same message by different checks: with NONE as default the
    // default's own platform is missing, with MD-1 as default the loop over the chosen finds the
    // gap.
    const Case cases[] = {
        {{}, "MD-1", "Choose at least two emulators to link."},
        {{"MD-1", "nobody", "ghost"}, "MD-1", "Choose at least two emulators to link."},
        {{"MD-1", "MD-2"}, "MD-3", "Choose which linked emulator opens the games by default."},
        {{"MD-1", "NONE"}, "NONE", "Set a platform for Zulu first (Edit \u2192 Platform)."},
        {{"MD-1", "NONE"}, "MD-1", "Set a platform for Zulu first (Edit \u2192 Platform)."},
        {{"MD-1", "NES-1"}, "MD-1", "Only emulators with the same platform can be linked."},
    };
    // Taken after the fixture's seeding, so any later difference would come from a refused call.
    const uint64_t before = store.changeCounter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string why;
        EXPECT_FALSE(linkEmulators(store, c.ids, c.defaultId, "", why));
        EXPECT_EQ(why, c.message);
    }
    EXPECT_EQ(store.changeCounter, before);
}

TEST_F(LinkGroups, LinkedGroupIsNamedAfterItsPlatformAndFoundIgnoringCase) {
    StoreLock lock(store.mutex);
    std::string why;
    // The ids are passed in lower case and out of name order, and the name is the platform's own
    // with spaces around it, so matching, sorting and trimming are covered by one call.
    ASSERT_TRUE(linkEmulators(store, {"md-2", "MD-1"}, "MD-2", "  Sega Mega Drive ", why)) << why;
    const std::vector<Group> all = groups(store);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(memberIds(all[0]), (std::vector<std::string>{"MD-1", "MD-2"}));  // by name
    EXPECT_EQ(all[0].defaultEmulator->id, "MD-2");
    EXPECT_EQ(all[0].name, "Sega Mega Drive");
    EXPECT_EQ(emulator("MD-1").linkGroupName, "");  // the platform's own name is not stored
    EXPECT_TRUE(all[0].contains("md-1"));
    ASSERT_TRUE(groupOf(store, "md-2"));
    EXPECT_EQ(groupOf(store, "md-2")->id, all[0].id);
    EXPECT_FALSE(groupOf(store, "MD-3"));

    // The list in all was built before the renames, so each new name is read from a fresh groups()
    // call. A blank name removes the label and brings the platform's name back.
    renameGroup(store, all[0].id, " Genesis ");
    EXPECT_EQ(groups(store)[0].name, "Genesis");
    renameGroup(store, all[0].id, "   ");
    EXPECT_EQ(groups(store)[0].name, "Sega Mega Drive");
}

TEST_F(LinkGroups, RelinkingKeepsTheIdAndUnlinksFormerMembers) {
    StoreLock lock(store.mutex);
    std::string why;
    ASSERT_TRUE(linkEmulators(store, {"MD-1", "MD-2", "MD-3"}, "MD-1", "Mine", why)) << why;
    const std::string id = emulator("MD-1").linkGroupIDString;
    // MD-3 has the right platform, so only the step that unlinks members left out of the choice
    // can remove it.
    ASSERT_TRUE(linkEmulators(store, {"MD-2", "MD-1"}, "MD-2", "Mine", why)) << why;
    EXPECT_EQ(emulator("MD-1").linkGroupIDString, id);
    EXPECT_EQ(emulator("MD-3").linkGroupIDString, "");
    EXPECT_TRUE(emulator("MD-2").isLinkGroupDefault);
    EXPECT_FALSE(emulator("MD-1").isLinkGroupDefault);

    unlinkEmulator(store, "md-2");  // one member left: the group dissolves
    EXPECT_TRUE(groups(store).empty());
    EXPECT_EQ(emulator("MD-1").linkGroupIDString, "");
}

TEST_F(LinkGroups, TakingEmulatorsFromTwoGroupsKeepsTheFirstChosenGroup) {
    StoreLock lock(store.mutex);
    setLink("MD-1", "G1", true);
    setLink("MD-2", "G1");
    setLink("MD-3", "G2", true);
    test::seed(store, Emulator{.id = "MD-4", .name = "Foxtrot", .screenScraperSystemId = 1});
    setLink("MD-4", "G2");
    std::string why;
    // MD-3 comes first in the list, so its G2 is kept although MD-1 is the default. MD-4 is
    // unlinked as a G2 member not chosen; MD-2 is then alone in G1 and goes in the final
    // normalizing.
    ASSERT_TRUE(linkEmulators(store, {"MD-3", "MD-1"}, "MD-1", "", why)) << why;
    EXPECT_EQ(emulator("MD-1").linkGroupIDString, "G2");
    EXPECT_EQ(emulator("MD-3").linkGroupIDString, "G2");
    EXPECT_EQ(emulator("MD-4").linkGroupIDString, "");  // of G2 but not chosen
    EXPECT_EQ(emulator("MD-2").linkGroupIDString, "");  // G1 kept one member and dissolved
}

TEST_F(LinkGroups, NormalizingRepairsGroups) {
    StoreLock lock(store.mutex);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> members;  // id, default mark
        std::vector<std::string> stay;                       // linked afterwards
        const char* defaultId;
    };
    // With two marks MD-1 wins because Alpha sorts before Bravo. When the marked member has no
    // platform the whole group goes, even though MD-1 and MD-2 share one.
    const Case cases[] = {
        {"single member", {{"MD-1", true}}, {}, ""},
        {"two defaults", {{"MD-2", true}, {"MD-1", true}}, {"MD-1", "MD-2"}, "MD-1"},
        {"no default", {{"MD-2", false}, {"MD-3", false}}, {"MD-2", "MD-3"}, "MD-2"},
        {"default without platform", {{"NONE", true}, {"MD-1", false}, {"MD-2", false}}, {}, ""},
        {"other platform", {{"MD-1", true}, {"MD-2", false}, {"NES-1", false}}, {"MD-1", "MD-2"}, "MD-1"},
        {"other platform leaves one", {{"MD-1", true}, {"NES-1", false}}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop runs over a copy because setLink writes to the store. Clearing everything first
        // keeps one case from leaking into the next.
        for (const Emulator& e : std::vector<Emulator>(store.emulators)) setLink(e.id, "");
        for (const auto& [id, mark] : c.members) setLink(id, "G", mark, "Kept");
        normalizeGroups(store);
        std::vector<std::string> linked;
        std::string defaultId;
        for (const Emulator& e : store.emulators) {
            if (e.linkGroupIDString.empty()) {
                EXPECT_EQ(e.linkGroupName, "");
                EXPECT_FALSE(e.isLinkGroupDefault);
                continue;
            }
            linked.push_back(e.id);
            EXPECT_EQ(e.linkGroupName, "Kept");
            // Appending exposes a second mark: two defaults would give "MD-1MD-2", which matches
            // no expected id.
            if (e.isLinkGroupDefault) defaultId += e.id;
        }
        EXPECT_EQ(linked, c.stay);
        EXPECT_EQ(defaultId, c.defaultId);
    }
}

TEST_F(LinkGroups, GroupsSortByNameNaturally) {
    StoreLock lock(store.mutex);
    // Byte order would put "Group 10" before "Group 2", and so would the group ids A and B, so
    // only the natural sort by name gives the expected order. MD-2 has no label; the group takes
    // MD-1's.
    setLink("MD-1", "A", true, "Group 10");
    setLink("MD-2", "A");
    setLink("MD-3", "B", true, "Group 2");
    test::seed(store, Emulator{.id = "MD-4", .name = "Foxtrot", .screenScraperSystemId = 1});
    setLink("MD-4", "B");
    const std::vector<Group> all = groups(store);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "Group 2");
    EXPECT_EQ(all[1].name, "Group 10");
    dissolveGroup(store, "A");
    EXPECT_EQ(groups(store).size(), 1u);
}

}  // namespace
}  // namespace qn::links
