#include "emulators/pc_system_migration.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "emulators/catalog_match.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/model/store.h"

namespace qn {
namespace {

constexpr const char* kFlag = "Quarn.Migration.PCWindowsSystemId138";
constexpr int32_t kPcDos = 135;
constexpr int32_t kPcWindows = 138;

// Names of Windows compatibility layers and storefront launchers: an emulator so named on the
// "PC Dos" system was meant for Windows programs.
const char* const kWindowsWords[] = {"wine", "crossover", "whisky", "gamehub", "heroic", "steam", "epic", "gog"};

bool lists(const std::vector<std::string>& platforms, const char* slug) {
    return std::find(platforms.begin(), platforms.end(), slug) != platforms.end();
}

bool belongsOnWindows(const Emulator& emulator) {
    const std::string name = toLower(emulator.name);
    if (name.find("dos") != std::string::npos) return false;
    const CatalogEntry* row = catalog::entryForEmulator(emulator);
    if (row && lists(row->platforms, "pc_dos")) return false;
    if (row && lists(row->platforms, "pc_windows")) return true;
    return std::any_of(std::begin(kWindowsWords), std::end(kWindowsWords),
                       [&](const char* word) { return name.find(word) != std::string::npos; });
}

}  // namespace

void migratePcWindowsSystemId() {
    Settings& settings = Settings::instance();
    if (settings.getBool(kFlag, false)) return;

    Store& store = Store::instance();
    bool allSaved = true;
    {
        StoreLock lock(store.mutex);
        // Upserts replace records in place, so the list keeps its length during the walk.
        for (size_t i = 0; i < store.emulators.size(); ++i) {
            Emulator emulator = store.emulators[i];
            if (emulator.screenScraperSystemId != kPcDos || !belongsOnWindows(emulator)) continue;
            emulator.screenScraperSystemId = kPcWindows;
            if (!store.upsertEmulator(emulator)) {
                allSaved = false;
                log("Could not move emulator \"" + emulator.name + "\" to ScreenScraper system 138 (PC Windows)");
                continue;
            }
            log("Moved emulator \"" + emulator.name + "\" from ScreenScraper system 135 (PC Dos) to 138 (PC Windows)");
        }
    }
    // A write that failed is tried again at the next start-up rather than forgotten.
    if (allSaved) settings.set(kFlag, true);
}

}  // namespace qn
