#pragma once
// The user's additions to the read-only catalog, both kept in the settings file:
// presets of their own ("Quarn.CustomEmulatorLibraryEntries.v1") and their own start-up arguments
// for built-in presets, keyed by catalog id ("Quarn.CatalogLaunchArgumentOverrides.v1").
// Nothing is cached: every call reads the setting afresh, every change writes it back at once.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulators/catalog.h"

namespace qn {

struct CustomEmulatorLibraryEntry {
    std::string id;  // a GUID, kept for life
    std::string displayTitle;
    std::string startupArguments;
    std::string supportedFileTypesCSV;

    bool operator==(const CustomEmulatorLibraryEntry&) const = default;
};

namespace catalog {

// Stored order. Elements that are not objects are skipped; a member that is not a string reads empty.
std::vector<CustomEmulatorLibraryEntry> loadCustomEntries();
void saveCustomEntries(const std::vector<CustomEmulatorLibraryEntry>& entries);
// A new id and the three texts trimmed, appended and saved.
CustomEmulatorLibraryEntry addCustomEntry(const std::string& title, const std::string& arguments,
                                          const std::string& fileTypes);
// Every entry with the same id takes all four fields as given; saves also when none matched.
void updateCustomEntry(const CustomEmulatorLibraryEntry& entry);
// Removes every entry with the id; saves also when none matched.
void deleteCustomEntry(const std::string& id);

// The stored overrides with a string value, by catalog id in decimal.
using LaunchArgumentOverrides = std::unordered_map<std::string, std::string>;
LaunchArgumentOverrides loadLaunchArgumentOverrides();

// The effective start-up arguments of a built-in preset: the user's override (also an empty one),
// else the preset's own. The second form uses overrides already read, for walks over the catalog.
std::string launchArguments(const CatalogEntry& entry);
std::string launchArguments(const CatalogEntry& entry, const LaunchArgumentOverrides& overrides);

// Stores the arguments as the preset's override, or removes the override when they equal the
// preset's own arguments once both are trimmed.
void setLaunchArgumentOverride(const std::string& arguments, int32_t catalogId,
                               const std::vector<CatalogEntry>& catalog = entries());

}  // namespace catalog
}  // namespace qn
