/*
 * Keeps the user's presets and argument overrides as two separate JSON values in Settings. A
 * change to the presets loads the list, edits it and saves it whole, so elements the loader
 * skipped are gone after the next save. An override is edited in the stored JSON object itself,
 * which leaves its other members as they are. Both forms of launchArguments apply one rule, either
 * to the live setting or to a map read earlier.
 */
#include "emulators/custom_presets.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/ids.h"
#include "foundation/json_members.h"
#include "foundation/settings.h"
#include "foundation/text.h"

namespace qn::catalog {
namespace {

using nlohmann::json;

// Both names address data already in users' settings; under a changed name the stored presets and
// overrides would no longer be found.
constexpr const char* kCustomEntriesKey = "Quarn.CustomEmulatorLibraryEntries.v1";
constexpr const char* kOverridesKey = "Quarn.CatalogLaunchArgumentOverrides.v1";

}  // namespace

std::vector<CustomEmulatorLibraryEntry> loadCustomEntries() {
    std::vector<CustomEmulatorLibraryEntry> list;
    const json stored = Settings::instance().get(kCustomEntriesKey);
    if (!stored.is_array()) return list;
    for (const json& element : stored) {
        // The add-emulator panel reads this list every time it builds its rows, so a damaged
        // element must not take the others with it.
        if (!element.is_object()) continue;
        // Filled by position, and all four members are strings, so a swapped order would compile
        // and mix up the texts.
        list.push_back({stringMember(element, "id"), stringMember(element, "displayTitle"),
                        stringMember(element, "startupArguments"), stringMember(element, "supportedFileTypesCSV")});
    }
    return list;
}

void saveCustomEntries(const std::vector<CustomEmulatorLibraryEntry>& entries) {
    // Starts as an explicit array so that an empty list is stored as [] and not as null.
    json array = json::array();
    for (const CustomEmulatorLibraryEntry& entry : entries) {
        array.push_back({{"id", entry.id},
                         {"displayTitle", entry.displayTitle},
                         {"startupArguments", entry.startupArguments},
                         {"supportedFileTypesCSV", entry.supportedFileTypesCSV}});
    }
    Settings::instance().set(kCustomEntriesKey, array);
}

CustomEmulatorLibraryEntry addCustomEntry(const std::string& title, const std::string& arguments,
                                          const std::string& fileTypes) {
    std::vector<CustomEmulatorLibraryEntry> list = loadCustomEntries();
    CustomEmulatorLibraryEntry entry{newGuid(), trim(title), trim(arguments), trim(fileTypes)};
    list.push_back(entry);
    saveCustomEntries(list);
    return entry;
}

void updateCustomEntry(const CustomEmulatorLibraryEntry& entry) {
    std::vector<CustomEmulatorLibraryEntry> list = loadCustomEntries();
    // No break after a match: a damaged or hand-edited list can repeat an id, and all its copies
    // must change together.
    for (CustomEmulatorLibraryEntry& stored : list)
        if (stored.id == entry.id) stored = entry;
    saveCustomEntries(list);
}

void deleteCustomEntry(const std::string& id) {
    std::vector<CustomEmulatorLibraryEntry> list = loadCustomEntries();
    std::erase_if(list, [&](const CustomEmulatorLibraryEntry& entry) { return entry.id == id; });
    saveCustomEntries(list);
}

LaunchArgumentOverrides loadLaunchArgumentOverrides() {
    LaunchArgumentOverrides overrides;
    const json stored = Settings::instance().get(kOverridesKey);
    if (!stored.is_object()) return overrides;
    for (const auto& [name, value] : stored.items())
        if (value.is_string()) overrides.emplace(name, value.get<std::string>());
    return overrides;
}

std::string launchArguments(const CatalogEntry& entry, const LaunchArgumentOverrides& overrides) {
    // Being present decides, not the text: an empty override is returned as it is and does not
    // fall back to the preset.
    auto it = overrides.find(std::to_string(entry.catalogId));
    return it != overrides.end() ? it->second : entry.startupArguments;
}

std::string launchArguments(const CatalogEntry& entry) {
    const json stored = Settings::instance().get(kOverridesKey);
    if (stored.is_object()) {
        auto it = stored.find(std::to_string(entry.catalogId));
        if (it != stored.end() && it->is_string()) return it->get<std::string>();
    }
    return entry.startupArguments;
}

void setLaunchArgumentOverride(const std::string& arguments, int32_t catalogId,
                               const std::vector<CatalogEntry>& catalog) {
    json overrides = Settings::instance().get(kOverridesKey);
    // Erasing or indexing by name throws on a JSON array or string, so a value that is not an
    // object is replaced first.
    if (!overrides.is_object()) overrides = json::object();
    const std::string name = std::to_string(catalogId);
    const CatalogEntry* preset = findById(catalog, catalogId);
    // Trimming serves the comparison only; a differing text is stored with its blanks. For an id
    // outside the catalog preset is null, there is nothing to compare with, and the override is
    // stored.
    if (preset && trim(preset->startupArguments) == trim(arguments))
        overrides.erase(name);
    else
        overrides[name] = arguments;
    Settings::instance().set(kOverridesKey, overrides);
}

}  // namespace qn::catalog
