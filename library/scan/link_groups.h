#pragma once
// Emulator link groups: emulators of one platform that share a library section and a default
// emulator. A group has no record of its own; it is derived on every call from three fields
// of its members (link-group id, name and default flag). Each changed emulator is written through
// the store at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/model/emulator.h"
#include "library/model/store.h"

namespace qn::links {

struct Group {
    std::string id;
    std::vector<Emulator*> members;      // by name in natural order; point into the store
    Emulator* defaultEmulator = nullptr;  // the first marked member, else the first
    int32_t systemId = 0;                 // the default emulator's platform
    std::string name;                     // the first member's label, else platformName
    std::string platformName;

    // Whether a member has that id, ignoring letter case.
    bool contains(const std::string& emulatorId) const;
    // The names of the members other than the emulator, in member order.
    std::vector<std::string> otherMemberNames(const std::string& emulatorId) const;
};

// Every group of at least two members whose default emulator has a platform, by name.
std::vector<Group> groups(Store& store) QN_REQUIRES(store.mutex);
std::optional<Group> groupOf(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex);

// The emulator's own system id, else the one its catalog platform gives.
std::optional<int32_t> platformOf(const Emulator& emulator);
std::optional<int32_t> catalogPlatformOf(const Emulator& emulator);

// Links the emulators (keeping the id of a group one of them is in); false with the reason for the
// user, and then nothing is written.
bool linkEmulators(Store& store, const std::vector<std::string>& emulatorIds, const std::string& defaultId,
                   const std::string& name, std::string& why) QN_REQUIRES(store.mutex);
void unlinkEmulator(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex);
void dissolveGroup(Store& store, const std::string& groupId) QN_REQUIRES(store.mutex);
void renameGroup(Store& store, const std::string& groupId, const std::string& name) QN_REQUIRES(store.mutex);
// Unlinks members without the group's platform, dissolves groups of fewer than two and leaves
// exactly one default per group.
void normalizeGroups(Store& store) QN_REQUIRES(store.mutex);

}  // namespace qn::links
