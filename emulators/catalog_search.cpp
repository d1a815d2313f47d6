#include "emulators/catalog_search.h"

#include <algorithm>

#include "emulators/linux_programs.h"
#include "emulators/systems.h"
#include "foundation/text.h"

namespace qn::catalog {

std::string searchText(const CatalogEntry& entry) {
    std::string text = foldForSearch(entry.displayName() + " " + entry.emulatorId + " " + join(entry.platforms, " "));
    for (const std::string& slug : entry.platforms) text += " " + foldForSearch(systems::slugDisplayName(slug));
    // Searching for the name a program has on this computer finds its presets.
    for (const std::string& name : linuxNames(entry.emulatorId)) text += " " + foldForSearch(name);
    return text;
}

std::vector<const CatalogEntry*> search(const std::vector<CatalogEntry>& catalog, const std::string& query) {
    const std::vector<std::string> words = splitWhitespace(foldForSearch(trim(query)));
    std::vector<const CatalogEntry*> found;
    for (const CatalogEntry& entry : catalog) {
        if (!words.empty()) {
            const std::string text = searchText(entry);
            bool all = std::all_of(words.begin(), words.end(),
                                   [&](const std::string& word) { return text.find(word) != std::string::npos; });
            if (!all) continue;
        }
        found.push_back(&entry);
    }
    // By program; a program's own presets keep their catalog order, which puts its main system
    // first (FCEUX's NES before its Famicom Disk System), so the first row of a program fits most
    // of its games.
    std::stable_sort(found.begin(), found.end(), [](const CatalogEntry* a, const CatalogEntry* b) {
        const int order = naturalCompare(a->emulatorName, b->emulatorName);
        return order != 0 ? order < 0 : a->emulatorId < b->emulatorId;
    });
    // Presets of programs that cannot run here come after all the others.
    std::stable_partition(found.begin(), found.end(),
                          [](const CatalogEntry* entry) { return !isWindowsOnly(entry->emulatorId); });
    return found;
}

}  // namespace qn::catalog
