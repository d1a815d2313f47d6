/*
 * Turns the user's own presets and the built-in catalog into one sorted list of row values, draws
 * that list, and looks for a row's program on this computer. Rows are self-contained copies, so a
 * caller can keep a clicked one after the list is rebuilt. A row carries its effective arguments
 * as the catalog or the user wrote them; the Linux form is worked out from them when a row is
 * drawn or checked for a warning. Nothing is cached here: the custom presets and overrides are
 * loaded again for each list built.
 */
#include "emulators/tab/catalog_rows.h"

#include <algorithm>

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/catalog.h"
#include "emulators/catalog_match.h"
#include "emulators/catalog_search.h"
#include "emulators/custom_presets.h"
#include "emulators/linux_presets.h"
#include "emulators/linux_programs.h"
#include "emulators/retroarch_cores.h"
#include "emulators/tab/tab_widgets.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace qn {
namespace {

// The platform and program fields stay empty, since no catalog program stands behind the row.
CatalogRow customRow(const CustomEmulatorLibraryEntry& entry) {
    CatalogRow row;
    row.isCustom = true;
    row.customId = entry.id;
    row.name = entry.displayTitle;
    row.arguments = entry.startupArguments;
    row.fileTypes = entry.supportedFileTypesCSV;
    return row;
}

// The overrides come in as a parameter so that a whole list is built from a single load of them.
CatalogRow catalogRow(const CatalogEntry& entry, const catalog::LaunchArgumentOverrides& overrides) {
    CatalogRow row;
    row.catalogId = entry.catalogId;
    row.name = entry.displayName();
    row.arguments = catalog::launchArguments(entry, overrides);
    row.fileTypes = catalog::joinImageExtensions(entry);
    row.platformSlugs = entry.platforms;
    row.emulatorId = entry.emulatorId;
    row.emulatorName = entry.emulatorName;
    return row;
}

}  // namespace

CatalogRow catalogRowFromEntry(const CatalogEntry& entry) {
    return catalogRow(entry, catalog::loadLaunchArgumentOverrides());
}

std::vector<CatalogRow> buildCatalogRows(const std::string& search) {
    // Trimmed and lowered, so "  PpSsPp " finds a preset titled "PPSSPP". A text of blanks becomes
    // empty and then matches every preset.
    const std::string query = toLower(trim(search));
    std::vector<CatalogRow> rows;
    for (const CustomEmulatorLibraryEntry& entry : catalog::loadCustomEntries()) {
        if (query.empty() || toLower(entry.displayTitle).find(query) != std::string::npos ||
            toLower(entry.startupArguments).find(query) != std::string::npos) {
            rows.push_back(customRow(entry));
        }
    }
    const catalog::LaunchArgumentOverrides overrides = catalog::loadLaunchArgumentOverrides();
    const std::vector<CatalogEntry>& all = catalog::entries();
    // Search results list the presets of programs with no Linux build after all the others.
    size_t runHere = rows.size();
    if (query.empty()) {
        for (const CatalogEntry& entry : all) rows.push_back(catalogRow(entry, overrides));
        runHere = rows.size();
    } else {
        for (const CatalogEntry* entry : catalog::search(all, search)) {
            rows.push_back(catalogRow(*entry, overrides));
            // Moves the boundary past the latest row that has a Linux build. With one custom row
            // and the results Linux, Linux, Windows-only it goes 1, 2, 3 and stays at 3, so the
            // fourth row is sorted on its own. This relies on the search returning the
            // Windows-only programs last: one found between others would land in the first part.
            if (!catalog::isWindowsOnly(entry->emulatorId)) runHere = rows.size();
        }
    }
    // By program, as the catalog search orders them: a program's presets keep catalog order, its
    // main system first. A custom preset stands by its own name.
    const auto byName = [](const CatalogRow& a, const CatalogRow& b) {
        // Presets of one program compare as equal here, because their profile names are not looked
        // at.
        return naturalCompare(a.isCustom ? a.name : a.emulatorName, b.isCustom ? b.name : b.emulatorName) < 0;
    };
    // The sort must be stable: custom rows were added first and have to stay ahead of catalog rows
    // with an equal name, and a program's presets have to keep the order they were added in.
    std::stable_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(runHere), byName);
    // For a blank search this range is empty, so the whole list is in one order.
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(runHere), rows.end(), byName);
    return rows;
}

std::string linuxRowArguments(const CatalogRow& row) {
    return catalog::linuxPresetTemplate(row.emulatorId, row.arguments, "");
}

std::vector<std::string> programFolders() {
    // The order of the folders is their priority: installedProgram returns the first match, so
    // PATH wins over the folders added below.
    std::vector<std::string> folders = split(platform::environmentVariable("PATH"), ':', false);
    folders.push_back("/usr/games");
    folders.push_back("/var/lib/flatpak/exports/bin");
    const std::string home = platform::homeDirectory();
    if (!home.empty()) folders.push_back(joinPath(home, ".local/share/flatpak/exports/bin"));
    return folders;
}

// Goes folder by folder and tries all the names in each, so a match in an earlier folder wins even
// if a later folder holds a name that stands earlier in the list.
std::string installedProgram(const CatalogRow& row, const std::vector<std::string>& folders) {
    if (row.isCustom || row.emulatorId.empty()) return {};
    // Its Linux names and Flatpak id, and the catalog's own names of it, as a Linux program is named.
    std::vector<std::string> names = catalog::linuxNames(row.emulatorId);
    for (const std::string& name : {row.emulatorId, toLower(row.emulatorName)}) {
        // A name with a space is not taken as a file name. A name that is already in the list may
        // be added again, which costs a second check but does not change the result.
        if (!name.empty() && name.find(' ') == std::string::npos) names.push_back(name);
    }
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/') continue;  // a relative PATH entry names no fixed place
        for (const std::string& name : names) {
            const std::string path = joinPath(folder, name);
            if (!platform::isExecutableFile(path)) continue;
            for (const CatalogEntry* match : catalog::matchExecutable(catalog::entries(), path)) {
                // The file name alone is not enough: the catalog must also recognise the path as
                // this row's program, so a file it takes for another emulator is passed over.
                if (match->emulatorId == row.emulatorId) return path;
            }
        }
    }
    return {};
}

bool hasMacStylePaths(const std::string& arguments) {
    for (const char* mark : {".dylib", "/Users/", "Application Support", ".app/"}) {
        if (arguments.find(mark) != std::string::npos) return true;
    }
    return false;
}

std::string catalogRowWarning(const CatalogRow& row) {
    std::vector<std::string> reasons;
    if (hasMacStylePaths(row.arguments)) reasons.push_back("May need Linux path tweaks (Mac-style paths in the arguments).");
    // The core is looked up from the Linux form of the arguments, which names the file that will
    // be loaded here. The Mac check above reads the arguments as the row holds them.
    std::string core = retroarch::missingCoreAdvice(linuxRowArguments(row));
    if (!core.empty()) reasons.push_back(std::move(core));
    return join(reasons, "\n");
}

bool drawCatalogRows(const char* id, const std::vector<CatalogRow>& rows, float height, CatalogRow& clicked,
                     bool focusFirst) QN_REQUIRES(uiThread) {
    bool picked = false;
    compat::BeginChild(id, ImVec2(0.0f, height), compat::ChildFlags_Border | compat::ChildFlags_NavFlattened, 0);
    // The clipper steps through the visible rows, so the warnings below are not worked out for the
    // whole list in each frame.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const CatalogRow& row = rows[static_cast<size_t>(i)];
            // ImGui derives a widget's identity from its label, and two presets may share a name,
            // so the row number keeps them apart.
            ImGui::PushID(i);
            const std::string label = row.isCustom ? row.name + "  (custom)" : row.name;
            if (ImGui::Selectable(label.c_str(), false)) {
                clicked = row;
                picked = true;
            }
            if (focusFirst && i == 0) ui::restoreNavFocus(false);
            const std::string warning = catalogRowWarning(row);
            if (!warning.empty()) {
                ImGui::SameLine();
                warningText("!");
                // Passed through "%s" so that a percent sign in the warning is not read as a
                // format.
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", warning.c_str());
            }
            ImGui::Indent(ui::scale(12.0f));
            ui::textDisabledWrapped(linuxRowArguments(row));
            ImGui::TextDisabled("Supported File Types: %s", row.fileTypes.c_str());
            ImGui::Unindent(ui::scale(12.0f));
            ImGui::Separator();
            ImGui::PopID();
        }
    }
    clipper.End();
    // Needed whatever BeginChild returned, as ImGui requires the two to be paired.
    ImGui::EndChild();
    return picked;
}

}  // namespace qn
