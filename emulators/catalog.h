#pragma once
// The built-in emulator catalog: one preset per launch profile of an emulator program, read once
// at start-up from the JSON resource built into the program, read-only afterwards.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

struct CatalogEntry {
    int32_t catalogId = 0;          // keys the user's launch-argument overrides
    std::string emulatorId;         // "retroarch": shared by every row of one program
    std::string emulatorName;       // "RetroArch"
    std::string website;            // empty when the resource gives none
    std::string profileName;        // "Default", a variant, or the core or system targeted
    std::string startupArguments;   // argument template with "{ImagePath}"
    std::vector<std::string> platforms;        // platform slugs, resource order
    std::vector<std::string> imageExtensions;  // without the dot, resource order
    std::string startupExecutableHint;         // ECMAScript pattern for the executable's file name

    // emulatorName + " — " + profileName: what pickers and search show and what name matching compares.
    std::string displayName() const;
};

namespace catalog {

// The process-wide catalog, empty until load() fills it. Rows are never changed after start-up,
// so pointers to them stay valid for the life of the process.
std::vector<CatalogEntry>& entries();

// Refills the list from the built-in resource. A missing or empty resource leaves it empty; a
// malformed one keeps the rows read before the fault and logs "catalog failed to load: ...".
void load(std::vector<CatalogEntry>& catalog);

// The same loader on a given JSON text. True when the whole document loaded, else false with the
// message that went to the log.
bool loadFromJson(std::vector<CatalogEntry>& catalog, std::string_view json, std::string& why);

// The built-in resource's bytes as they are embedded in the program.
std::string_view resourceText();

const CatalogEntry* findById(const std::vector<CatalogEntry>& catalog, int32_t catalogId);

// imageExtensions joined with "," (the supported file types of an emulator made from the row).
std::string joinImageExtensions(const CatalogEntry& entry);

}  // namespace catalog
}  // namespace qn
