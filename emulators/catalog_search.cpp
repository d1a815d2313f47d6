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
    std::vector<std::pair<std::string, const CatalogEntry*>> labelled;
    labelled.reserve(found.size());
    for (const CatalogEntry* entry : found) labelled.emplace_back(entry->displayName(), entry);
    std::stable_sort(labelled.begin(), labelled.end(),
                     [](const auto& a, const auto& b) { return naturalCompare(a.first, b.first) < 0; });
    for (size_t i = 0; i < labelled.size(); ++i) found[i] = labelled[i].second;
    // Presets of programs that cannot run here come after all the others.
    std::stable_partition(found.begin(), found.end(),
                          [](const CatalogEntry* entry) { return !isWindowsOnly(entry->emulatorId); });
    return found;
}

}  // namespace qn::catalog
