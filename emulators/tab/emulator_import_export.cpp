/*
 * Carries configured emulators between the store and a JSON list. Export sorts them by name and
 * writes the text in one atomic step. Import reads and parses a file, adds the emulators whose
 * names are new in one batch, and leaves the others in the tab state as pending conflicts. Each
 * conflict can then be merged field by field with mergeImportedEmulator and stored with
 * applyImportedEmulator, and finishImport closes the round. The outcome is reported through the
 * tab's status text, and the functions that touch the store take its lock themselves.
 */
#include "emulators/tab/emulator_import_export.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/ui/file_dialogs.h"
#include "emulators/launch_template.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {
namespace {

using nlohmann::json;

const std::vector<ui::FileFilter>& jsonFilters() {
    static const std::vector<ui::FileFilter> filters = {{"JSON", "*.json"}};
    return filters;
}

// Ids, links, folders and sort order are not written, so a file holds only what describes the
// emulator. The system and the file types are left out when unset, and the parser then reads them
// as absent.
json emulatorObject(const Emulator& emulator) {
    json object = json::object();  // keys come out in byte order
    object["coverAspectRatioRaw"] = emulator.coverAspectRatioRaw;
    object["executablePath"] = emulator.executablePath;
    object["launchArgumentTemplate"] = emulator.launchArgumentTemplate;
    object["name"] = emulator.name;
    if (emulator.screenScraperSystemId) object["screenScraperSystemId"] = *emulator.screenScraperSystemId;
    if (!emulator.supportedFileTypesCSV.empty()) object["supportedFileTypesCSV"] = emulator.supportedFileTypesCSV;
    return object;
}

// A text member: absent or null reads as empty; any other type makes the element unusable.
bool readText(const json& object, const char* key, std::string& out) {
    // When the member is absent or null, out is left as it was, which is empty for a fresh record.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Milder than readText: a member of the wrong type counts as absent and does not cost the whole
// element.
std::optional<std::string> optionalText(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<int32_t> optionalSystemId(const json& object) {
    // The parser stores integers without a minus sign as unsigned and negative ones as signed,
    // hence the two branches. 57 passes the first and -1 the second; 2147483648 is above INT32_MAX
    // and gives none, as does 57.0. The range is tested before the cast, so no large number can
    // wrap into a valid id.
    auto it = object.find("screenScraperSystemId");
    if (it == object.end()) return std::nullopt;
    // Fractional numbers, other types and integers no system id can be give none.
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        if (value <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int32_t>(value);
    } else if (it->is_number_integer()) {
        const int64_t value = it->get<int64_t>();
        if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
    }
    return std::nullopt;
}

// A name as imports compare it: trimmed, ignoring case (the way names are stored and shown).
std::string nameKey(const std::string& name) { return toLower(trim(name)); }

// Nesting deeper than this is no list of emulators (they nest two deep).
constexpr int kDeepestNesting = 16;
// 16 MiB, or 16777216 bytes. It bounds both the size check and the read itself.
constexpr uint64_t kLargestImportFile = 16ull * 1024 * 1024;

}  // namespace

std::string configuredEmulatorsJson(size_t* count) {
    json array = json::array();
    {
        Store& store = Store::instance();
        // The lock covers the block in which pointers into the store are used; the text is built
        // after it is released.
        StoreLock lock(store.mutex);
        std::vector<Emulator*> emulators = store.sortedEmulators();
        std::vector<std::pair<std::string, const Emulator*>> byName;
        // Each name is lowered once here and not again in every comparison.
        for (const Emulator* emulator : emulators) byName.emplace_back(toLower(emulator->name), emulator);
        // The stable sort keeps emulators whose names differ only by case in the order
        // sortedEmulators gave them.
        std::stable_sort(byName.begin(), byName.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [lowerName, emulator] : byName) array.push_back(emulatorObject(*emulator));
    }
    if (count != nullptr) *count = array.size();
    // Bytes that are not valid UTF-8 become the replacement character; with the default handler
    // dump would throw on them.
    return array.dump(2, ' ', false, json::error_handler_t::replace);
}

bool exportConfiguredEmulatorsTo(const std::string& path) QN_REQUIRES(uiThread) {
    size_t count = 0;
    const std::string text = configuredEmulatorsJson(&count);
    EmulatorsTabState& state = emulatorsTabState();
    if (!writeFileAtomic(path, text)) {
        state.statusText = "Export failed: could not write the file.";
        return false;
    }
    state.statusText = "Exported " + std::to_string(count) + " configured emulators.";
    return true;
}

void exportConfiguredEmulators() QN_REQUIRES(uiThread) {
    std::optional<std::string> path =
        ui::pickSaveFile("Export configured emulators", kConfiguredEmulatorsFileName, jsonFilters());
    // A cancelled dialog gives no path, and the old status text stays.
    if (path) exportConfiguredEmulatorsTo(*path);
}

// Success is told by an empty why, not by the elements: a valid file may hold an empty list. On
// failure why holds the reason and the result is empty.
std::vector<ImportedEmulator> parseConfiguredEmulators(const std::string& text, std::string& why, size_t* skipped) {
    std::vector<ImportedEmulator> elements;
    if (skipped != nullptr) *skipped = 0;
    json document;
    // Tells the stop in the callback from a syntax error, as both arrive in the same handler.
    bool tooDeep = false;
    try {
        // The parser works without recursion, but a document nested thousands deep is no list of
        // emulators: it stops at the first value below the limit.
        document = json::parse(
            text,
            [&](int depth, json::parse_event_t, json&) {
                // The outer list starts at depth 0, an emulator object at 1 and its members at 2,
                // so a real export stays far below the limit.
                if (depth > kDeepestNesting) {
                    tooDeep = true;
                    throw std::runtime_error("too deep");
                }
                // Keeps the value; false would remove it from the document.
                return true;
            },
            true, false);
    } catch (const std::exception& e) {
        why = tooDeep ? "the file is nested more than " + std::to_string(kDeepestNesting) +
                              " levels deep; it is not a list of emulators"
                        : e.what();
        return elements;
    }
    if (!document.is_array()) {
        why = "expected a list of emulators";
        return elements;
    }
    size_t dropped = 0;
    for (const json& element : document) {
        ImportedEmulator record;
        // One bad element is dropped and the rest go on. An object without a name passes here with
        // an empty one and is skipped later by importEmulators.
        if (!element.is_object() || !readText(element, "name", record.name) ||
            !readText(element, "executablePath", record.executablePath) ||
            !readText(element, "launchArgumentTemplate", record.launchArgumentTemplate)) {
            ++dropped;
            continue;
        }
        // These stay optional, so that later steps can tell "not given" from a given value.
        record.supportedFileTypesCSV = optionalText(element, "supportedFileTypesCSV");
        record.coverAspectRatioRaw = optionalText(element, "coverAspectRatioRaw");
        record.screenScraperSystemId = optionalSystemId(element);
        elements.push_back(std::move(record));
    }
    if (skipped != nullptr) *skipped = dropped;
    why.clear();
    return elements;
}

// Returns how many emulators were added. skipped brings in the count from the parser, and elements
// without a name are added to it.
int importEmulators(const std::vector<ImportedEmulator>& elements, size_t skipped) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    // Conflicts left from an earlier import are dropped before new ones are collected.
    state.pendingConflicts.clear();
    state.applyToAll = false;
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // Every name is looked up once in an index (the last emulator in store order wins, as in the
    // list): comparing each element with every emulator made large files take seconds.
    std::unordered_map<std::string, std::string> idByName;
    for (const Emulator& emulator : store.emulators) idByName[nameKey(emulator.name)] = emulator.id;
    int added = 0;
    const bool saved = store.batch([&]() QN_REQUIRES(store.mutex) {
        for (const ImportedEmulator& record : elements) {
            const std::string key = nameKey(record.name);
            if (key.empty()) {
                ++skipped;
                continue;
            }
            if (const auto existing = idByName.find(key); existing != idByName.end()) {
                // The conflict keeps the id and not a pointer, because it is resolved later, when
                // the emulator may be gone.
                state.pendingConflicts.push_back({existing->second, record});
                continue;
            }
            Emulator emulator;
            emulator.id = newGuid();
            emulator.name = trim(record.name);
            emulator.executablePath = trim(record.executablePath);
            emulator.launchArgumentTemplate = portableLaunchTemplate(trim(record.launchArgumentTemplate));
            emulator.supportedFileTypesCSV = normalizeFileTypes(record.supportedFileTypesCSV.value_or(std::string()));
            // Without an aspect in the file "2:3" is looked up, and the key stored is that of the
            // preset found.
            emulator.coverAspectRatioRaw = findCoverAspectPreset(record.coverAspectRatioRaw.value_or("2:3")).key;
            emulator.screenScraperSystemId = record.screenScraperSystemId;
            // New emulators go to the end: with three in the store the next one gets 3.
            emulator.sortOrder = static_cast<int32_t>(store.emulators.size());
            emulator.dateCreated = nowSeconds();
            if (!store.upsertEmulator(emulator)) return;
            // A second element of the same name in this file now meets the emulator just added and
            // becomes a conflict, not a duplicate.
            idByName[key] = emulator.id;
            ++added;
        }
    });
    if (!saved) {
        // Nothing of the batch was kept; conflicts with emulators it added would lead nowhere.
        state.pendingConflicts.clear();
        state.statusText = store.damage() ? "Import failed: " + damagedLibraryRefusal() + "."
                                          : std::string("Import failed: the library could not be saved.");
        // The counter may already be above 0 here, but none of those emulators were kept.
        return 0;
    }
    state.statusText = state.pendingConflicts.empty()
                           ? "Import complete. Added " + std::to_string(added) + " emulators. No conflicts."
                           : std::string("Import found conflicts. Resolve to continue.");
    if (skipped > 0) {
        state.statusText += " Skipped " + std::to_string(skipped) +
                            (skipped == 1 ? " entry that is not an emulator." : " entries that are not emulators.");
    }
    return added;
}

void importConfiguredEmulatorsFrom(const std::string& path) QN_REQUIRES(uiThread) {
    std::string text;
    std::string error;
    std::vector<ImportedEmulator> elements;
    size_t skipped = 0;
    // The size is tested first so that a large file gets its own message. The limit in readFile
    // still holds when the size could not be found or the file has grown since.
    if (const std::optional<uint64_t> size = fileSize(path); size && *size > kLargestImportFile) {
        error = "the file is larger than 16 MiB; it is not a list of emulators";
    } else if (!readFile(path, text, kLargestImportFile)) {
        error = "could not read the file";
    } else {
        elements = parseConfiguredEmulators(text, error, &skipped);
    }
    // Leaving here keeps the conflicts of an earlier import, which only importEmulators clears.
    if (!error.empty()) {
        emulatorsTabState().statusText = "Import failed: " + error;
        return;
    }
    importEmulators(elements, skipped);
}

void importConfiguredEmulators() QN_REQUIRES(uiThread) {
    if (std::optional<std::string> path = ui::pickFile("Import configured emulators", jsonFilters(), "")) {
        importConfiguredEmulatorsFrom(*path);
    }
}

// Text made only of blanks counts as no value, and other text comes back trimmed.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

void applyImportedEmulator(const ImportedEmulator& record, const ImportConflict& conflict) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Emulator* existing = store.findEmulator(conflict.existingId);
    // The emulator may have been deleted since the conflict was recorded; then nothing is written.
    if (existing == nullptr) return;
    // Starts from a copy of the stored emulator, so its id, links, sort order and creation date
    // survive.
    Emulator emulator = *existing;
    emulator.name = trim(record.name);
    emulator.executablePath = trim(record.executablePath);
    emulator.launchArgumentTemplate = portableLaunchTemplate(trim(record.launchArgumentTemplate));
    emulator.supportedFileTypesCSV = normalizeFileTypes(record.supportedFileTypesCSV.value_or(std::string()));
    // The cover aspect and the system change only when the record carries them, while absent file
    // types are treated as an empty list.
    if (record.coverAspectRatioRaw) emulator.coverAspectRatioRaw = findCoverAspectPreset(*record.coverAspectRatioRaw).key;
    if (record.screenScraperSystemId) emulator.screenScraperSystemId = record.screenScraperSystemId;
    store.upsertEmulator(emulator);
}

// Builds the merged record without storing it. The choices stand for name, program path, launch
// template and file types, in that order; 1 takes the imported value and any other number keeps
// the present one. With {1, 0, 0, 1} the name and the file types come from the file.
ImportedEmulator mergeImportedEmulator(const ImportConflict& conflict, const std::array<int32_t, 4>& choices) {
    ImportedEmulator merged = conflict.imported;
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Emulator* existing = store.findEmulator(conflict.existingId);
    if (existing == nullptr) return merged;
    if (choices[0] != 1) merged.name = existing->name;
    if (choices[1] != 1) merged.executablePath = existing->executablePath;
    if (choices[2] != 1) merged.launchArgumentTemplate = existing->launchArgumentTemplate;
    if (choices[3] != 1) merged.supportedFileTypesCSV = existing->supportedFileTypesCSV;
    // There is no choice for these two. The present cover aspect stays, and the imported system is
    // used only where the emulator has none.
    merged.coverAspectRatioRaw = existing->coverAspectRatioRaw;
    if (existing->screenScraperSystemId) merged.screenScraperSystemId = existing->screenScraperSystemId;
    return merged;
}

// Only resets the tab's import state; the resolved records must have been stored before this.
void finishImport() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    state.pendingConflicts.clear();
    state.applyToAll = false;
    state.compareMode = false;
    state.statusText = "Import complete. Conflicts resolved.";
}

}  // namespace qn
