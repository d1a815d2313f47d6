/*
 * Builds link groups on demand by sorting the store's emulators into buckets by link-group id, and
 * edits them by changing the link fields of single emulators and saving each one. Functions that
 * take the store need its mutex held by the caller; the Emulator pointers in a Group point into
 * the store, so they are good only while it is locked and its list keeps its elements in place.
 * Linking and unlinking both end in normalizeGroups, which repairs whatever the change left behind
 * in other groups, while groups() and groupOf() only read.
 */
#include "library/scan/link_groups.h"

#include <algorithm>
#include <map>
#include <utility>

#include "emulators/catalog_match.h"
#include "emulators/systems.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/text.h"
#include "library/model/store.h"

namespace qn::links {
namespace {

// Emulators carrying a group id, by id in byte order; each bucket in natural order of names.
std::map<std::string, std::vector<Emulator*>> buckets(Store& store) QN_REQUIRES(store.mutex) {
    std::map<std::string, std::vector<Emulator*>> byId;
    for (Emulator& emulator : store.emulators) {
        // An empty id means the emulator is in no group. Group ids are compared exactly, unlike
        // emulator ids, where case is ignored.
        if (!emulator.linkGroupIDString.empty()) byId[emulator.linkGroupIDString].push_back(&emulator);
    }
    for (auto& [id, members] : byId) {
        // A stable sort keeps store order among equal names, so the fallback default does not vary
        // between calls.
        std::stable_sort(members.begin(), members.end(), [](const Emulator* a, const Emulator* b) {
            return naturalCompare(a->name, b->name) < 0;
        });
    }
    return byId;
}

// With several marks, the first in name order wins. Buckets hold at least one member, so the
// callers here never get null.
Emulator* markedOrFirst(const std::vector<Emulator*>& members) {
    for (Emulator* member : members) {
        if (member->isLinkGroupDefault) return member;
    }
    return members.empty() ? nullptr : members.front();
}

void clearLink(Emulator& emulator) {
    emulator.linkGroupIDString.clear();
    emulator.linkGroupName.clear();
    emulator.isLinkGroupDefault = false;
}

void unlinkAndSave(Store& store, Emulator& emulator) QN_REQUIRES(store.mutex) {
    clearLink(emulator);
    store.upsertEmulator(emulator);
}

// The name stored for a group: blank when it is just the platform's own name.
std::string labelFor(const std::string& name, std::optional<int32_t> platform) {
    // For a Mega Drive group, "  Sega Mega Drive " is trimmed and then blanked, and groups() shows
    // the platform's name in its place.
    std::string label = trim(name);
    if (platform && label == systems::displayName(*platform)) label.clear();
    return label;
}

std::string needsPlatformMessage(const Emulator& emulator) {
    return "Set a platform for " + emulator.name + " first (Edit \u2192 Platform).";
}

}  // namespace

bool Group::contains(const std::string& emulatorId) const {
    return std::any_of(members.begin(), members.end(),
                       [&](const Emulator* member) { return equalsIgnoreCase(member->id, emulatorId); });
}

std::vector<std::string> Group::otherMemberNames(const std::string& emulatorId) const {
    std::vector<std::string> names;
    for (const Emulator* member : members) {
        if (!equalsIgnoreCase(member->id, emulatorId)) names.push_back(member->name);
    }
    return names;
}

std::optional<int32_t> catalogPlatformOf(const Emulator& emulator) {
    // Two levels can be empty: there may be no catalog platform, or one without a system id.
    const std::optional<EmulatorPlatform> platform = emulatorPlatform(&emulator);
    return platform ? platform->systemId : std::nullopt;
}

std::optional<int32_t> platformOf(const Emulator& emulator) {
    if (emulator.screenScraperSystemId) return emulator.screenScraperSystemId;
    return catalogPlatformOf(emulator);
}

std::vector<Group> groups(Store& store) QN_REQUIRES(store.mutex) {
    std::vector<Group> result;
    for (auto& [id, members] : buckets(store)) {
        // A lone leftover is only hidden here; normalizeGroups is what unlinks it.
        if (members.size() < 2) continue;
        Group group;
        group.id = id;
        group.members = members;
        group.defaultEmulator = markedOrFirst(members);
        // The default alone decides: if it has no platform the whole group is hidden, even when
        // other members have one.
        const std::optional<int32_t> platform = platformOf(*group.defaultEmulator);
        if (!platform) continue;
        group.systemId = *platform;
        group.platformName = systems::displayName(*platform);
        for (const Emulator* member : members) {
            if (!member->linkGroupName.empty()) {
                group.name = member->linkGroupName;
                break;
            }
        }
        if (group.name.empty()) group.name = group.platformName;
        result.push_back(std::move(group));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Group& a, const Group& b) { return naturalCompare(a.name, b.name) < 0; });
    return result;
}

std::optional<Group> groupOf(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex) {
    for (Group& group : groups(store)) {
        if (group.contains(emulatorId)) return std::move(group);
    }
    return std::nullopt;
}

bool linkEmulators(Store& store, const std::vector<std::string>& emulatorIds, const std::string& defaultId,
                   const std::string& name, std::string& why) QN_REQUIRES(store.mutex) {
    const auto refuse = [&why](std::string text) {
        why = std::move(text);
        return false;
    };
    constexpr const char* kChooseTwo = "Choose at least two emulators to link.";
    if (emulatorIds.empty()) return refuse(kChooseTwo);
    std::vector<Emulator*> chosen;
    for (const std::string& id : emulatorIds) {
        // Unknown ids are dropped silently, so MD-1 with two unknown ids leaves one emulator and
        // fails the count below.
        if (Emulator* emulator = store.findEmulator(id)) chosen.push_back(emulator);
    }
    if (chosen.size() < 2) return refuse(kChooseTwo);
    Emulator* defaultEmulator = store.findEmulator(defaultId);
    // Being a known emulator is not enough: the default has to be among the chosen ones.
    if (!defaultEmulator || std::find(chosen.begin(), chosen.end(), defaultEmulator) == chosen.end())
        return refuse("Choose which linked emulator opens the games by default.");
    const std::optional<int32_t> platform = platformOf(*defaultEmulator);
    if (!platform) return refuse(needsPlatformMessage(*defaultEmulator));
    for (const Emulator* emulator : chosen) {
        const std::optional<int32_t> own = platformOf(*emulator);
        if (!own) return refuse(needsPlatformMessage(*emulator));
        if (*own != *platform) return refuse("Only emulators with the same platform can be linked.");
    }

    std::string groupId;
    // The first chosen emulator that has a group decides, in the order passed in. With MD-3 of G2
    // listed before MD-1 of G1, G2 is kept even if MD-1 is the default.
    for (const Emulator* emulator : chosen) {
        if (!emulator->linkGroupIDString.empty()) {
            groupId = emulator->linkGroupIDString;
            break;
        }
    }
    if (groupId.empty()) groupId = newGuid();
    const std::string label = labelFor(name, platform);
    // Members that were not chosen must leave here: they still carry the kept id, and
    // normalizeGroups would let them stay if their platform matches.
    for (Emulator& emulator : store.emulators) {
        if (emulator.linkGroupIDString == groupId &&
            std::find(chosen.begin(), chosen.end(), &emulator) == chosen.end()) {
            unlinkAndSave(store, emulator);
        }
    }
    for (Emulator* emulator : chosen) {
        emulator->linkGroupIDString = groupId;
        emulator->isLinkGroupDefault = emulator == defaultEmulator;
        emulator->linkGroupName = label;
        store.upsertEmulator(*emulator);
    }
    // Chosen emulators may have come from other groups, which can now lack a default or be down to
    // one member.
    normalizeGroups(store);
    return true;
}

void unlinkEmulator(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex) {
    // An unknown id unlinks nothing, but the groups are still put in order. If the default leaves
    // a group that survives, the mark passes to the first remaining member by name.
    if (Emulator* emulator = store.findEmulator(emulatorId)) unlinkAndSave(store, *emulator);
    normalizeGroups(store);
}

void dissolveGroup(Store& store, const std::string& groupId) QN_REQUIRES(store.mutex) {
    // Unlinked emulators have an empty id, so without this return they would all match and be
    // saved.
    if (groupId.empty()) return;
    for (Emulator& emulator : store.emulators) {
        if (emulator.linkGroupIDString == groupId) unlinkAndSave(store, emulator);
    }
}

void renameGroup(Store& store, const std::string& groupId, const std::string& name) QN_REQUIRES(store.mutex) {
    if (groupId.empty()) return;
    const auto first = std::find_if(store.emulators.begin(), store.emulators.end(),
                                    [&](const Emulator& e) { return e.linkGroupIDString == groupId; });
    if (first == store.emulators.end()) return;
    // The platform comes from the first member in store order, not from the default; in a
    // normalized group both have the same one.
    const std::string label = labelFor(name, platformOf(*first));
    for (Emulator& emulator : store.emulators) {
        if (emulator.linkGroupIDString != groupId) continue;
        emulator.linkGroupName = label;
        store.upsertEmulator(emulator);
    }
}

void normalizeGroups(Store& store) QN_REQUIRES(store.mutex) {
    for (auto& [id, members] : buckets(store)) {
        const Emulator* reference = markedOrFirst(members);
        const std::optional<int32_t> platform = platformOf(*reference);
        const std::string referenceId = reference->id;
        std::vector<Emulator*> staying;
        // The pointers stay in use across the saves, so this relies on upsertEmulator leaving
        // known emulators where they are in the store.
        for (Emulator* member : members) {
            // Without the check that platform is set, members lacking one would equal a reference
            // lacking one and stay linked.
            if (platform && platformOf(*member) == platform) {
                staying.push_back(member);
            } else {
                unlinkAndSave(store, *member);
            }
        }
        if (staying.size() < 2) {
            for (Emulator* member : staying) unlinkAndSave(store, *member);
            continue;
        }
        for (Emulator* member : staying) {
            const bool isDefault = member->id == referenceId;
            // Members whose mark is already right are skipped, so a group in good order causes no
            // save.
            if (member->isLinkGroupDefault == isDefault) continue;
            member->isLinkGroupDefault = isDefault;
            store.upsertEmulator(*member);
        }
    }
}

}  // namespace qn::links
