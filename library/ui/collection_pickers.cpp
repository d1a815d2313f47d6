/*
 * Builds the lists behind the two collection pickers and draws their popups. When a popup is
 * requested, the editor's pickerSelection is filled from the working collection; the checkboxes
 * then change that set alone, and "Done" merges it back through pickedSources or pickedGames. Both
 * popups share the one set, which is why it is refilled at each request. Game counts and folded
 * titles are worked out on first use and stored in the page data.
 */
#include "library/ui/collection_pickers.h"

#include <imgui.h>

#include <algorithm>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/collection_editor.h"

namespace qn {
namespace {

// A negative child height tells ImGui to leave that much room below, here 1.4 rows for the Cancel
// and Done buttons.
float listHeight() {
    return -1.4f * ImGui::GetFrameHeightWithSpacing();
}

// Clears the request so the popup is opened once, not on every frame. The size applies to the next
// window begun, so BeginPopupModal for the same popup has to follow directly.
bool takeRequest(bool& request, const char* popup, float width, float height) QN_REQUIRES(uiThread) {
    if (!request) return false;
    request = false;
    ImGui::OpenPopup(popup);
    ImGui::SetNextWindowSize(ImVec2(ui::scale(width), ui::scale(height)));
    return true;
}

}  // namespace

int sourceGameCount(CollectionsPageData& data, const std::string& source) {
    const auto known = data.sourceCounts.find(source);
    if (known != data.sourceCounts.end()) return known->second;
    // Counts with the same matcher that collections use, on a collection holding just this source,
    // so the number agrees with what adding the source brings in. A count of 0 is stored too and
    // not worked out again.
    collections::Collection single;
    single.sources.push_back(source);
    const collections::Matcher matcher(single, data.groups);
    int count = 0;
    for (const Game* game : data.games) count += matcher.matches(*game) ? 1 : 0;
    data.sourceCounts[source] = count;
    return count;
}

std::vector<std::string> collectionPlatformSources(const std::vector<profiles::Key>& rows) {
    std::vector<std::string> sources{"pcGames"};
    for (const Storefront store : {Storefront::Steam, Storefront::Epic, Storefront::GOG}) {
        sources.push_back(std::string("storefront:") + storefrontKey(store));
    }
    for (const profiles::Key& row : rows) {
        if (row.kind == profiles::kEmulator || row.kind == profiles::kGroup) sources.push_back(profiles::keyString(row));
    }
    return sources;
}

std::string gameSourceName(Store& store, const Game& game) QN_REQUIRES(store.mutex) {
    // The storefront is asked first, so a storefront game is named after its store even if it also
    // has an emulator id.
    if (const auto storefront = storefrontFromKey(game.librarySourceID)) return storefrontDisplayName(*storefront);
    if (!game.emulatorIDString.empty()) {
        // The link group goes before the emulator, so a game of a linked emulator shows the
        // group's name. An id that matches neither gives an empty name, not "PC Games".
        if (const auto group = links::groupOf(store, game.emulatorIDString)) return group->name;
        if (const Emulator* emulator = store.findEmulator(game.emulatorIDString)) return emulator->name;
        return {};
    }
    return "PC Games";
}

std::vector<const Game*> pickerGames(CollectionsPageData& data, int source, const std::string& search) {
    std::vector<const Game*> listed;
    if (source == 1) {
        for (const Game* game : data.games) {
            if (game->lastPlayed) listed.push_back(game);
        }
        // Newest first; the sort is stable, so games with equal times stay in the title order of
        // data.games. The cut to the limit must come after it, or recent games late in the
        // alphabet would be lost.
        std::stable_sort(listed.begin(), listed.end(),
                         [](const Game* a, const Game* b) { return *a->lastPlayed > *b->lastPlayed; });
        const size_t limit = static_cast<size_t>(profiles::recentLimit());
        if (listed.size() > limit) listed.resize(limit);
    } else if (source >= 2 && static_cast<size_t>(source - 2) < data.platformSources.size()) {
        // Indexes 0 and 1 are the fixed entries, so index 6 means platformSources[4].
        collections::Collection single;
        single.sources.push_back(data.platformSources[static_cast<size_t>(source - 2)]);
        const collections::Matcher matcher(single, data.groups);
        for (const Game* game : data.games) {
            if (matcher.matches(*game)) listed.push_back(game);
        }
    } else {
        // Index 0 ends up here, and so does an index outside the list, which shows all games
        // instead of failing.
        listed = data.games;
    }
    std::vector<std::string> words = splitWhitespace(search);
    if (words.empty()) return listed;
    for (std::string& word : words) word = foldForSearch(word);
    // All words must occur in the title, in any order and also as parts of words: "kart mar" finds
    // "Mario Kart".
    std::erase_if(listed, [&](const Game* game) {
        // Folding is done once per game and kept under its pointer, so the stored forms must be
        // dropped when the list of games is rebuilt.
        auto folded = data.foldedTitles.find(game);
        if (folded == data.foldedTitles.end()) {
            folded = data.foldedTitles.emplace(game, foldForSearch(game->displayTitle())).first;
        }
        const std::string& title = folded->second;
        return !std::all_of(words.begin(), words.end(),
                            [&](const std::string& word) { return containsIgnoreCase(title, word); });
    });
    return listed;
}

std::vector<std::string> pickedSources(const std::vector<std::string>& working, const std::set<std::string>& selection,
                                       const std::vector<std::string>& offered) {
    std::vector<std::string> result;
    // Working sources are kept even when they are no longer offered, as long as they are still
    // selected. With working {gone, gog, pc}, selection {gone, pc, steam} and offer {pc, steam,
    // gog} the result is {gone, pc, steam}.
    for (const std::string& source : working) {
        if (selection.count(source)) result.push_back(source);
    }
    for (const std::string& source : offered) {
        if (selection.count(source) && std::find(result.begin(), result.end(), source) == result.end()) {
            result.push_back(source);
        }
    }
    return result;
}

std::vector<std::string> pickedGames(const std::vector<std::string>& working, const std::set<std::string>& selection,
                                     const std::vector<const Game*>& games) {
    std::vector<std::string> result;
    for (const std::string& id : working) {
        // The selection holds lower-case ids, while the result keeps each id as it was spelled in
        // the collection or the library.
        if (selection.count(toLower(id))) result.push_back(id);
    }
    for (const Game* game : games) {
        if (!selection.count(toLower(game->id))) continue;
        // Ids already kept may differ in case from the library's, so the check for duplicates
        // ignores case.
        const bool listed = std::any_of(result.begin(), result.end(),
                                        [&](const std::string& id) { return equalsIgnoreCase(id, game->id); });
        if (!listed) result.push_back(game->id);
    }
    return result;
}

void drawAddPlatformsPopup(Store& store, CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    CollectionEditor& editor = collectionEditorState();
    // Must run before takeRequest, which clears the flag that this test reads.
    if (editor.openPlatformPicker) editor.pickerSelection = {editor.working.sources.begin(), editor.working.sources.end()};
    takeRequest(editor.openPlatformPicker, "Add Platforms", 460.0f, 520.0f);
    if (!ImGui::BeginPopupModal("Add Platforms", nullptr, 0)) return;
    ImGui::BeginChild("platformlist", ImVec2(0.0f, listHeight()), true);
    for (const std::string& source : data.platformSources) {
        bool ticked = editor.pickerSelection.count(source) > 0;
        // ImGui takes the widget's ID from "###" onward, so a changed count or name in the label
        // does not make it another checkbox.
        const std::string label = sourceDisplayName(store, source, data.groups) + "  (" +
                                  std::to_string(sourceGameCount(data, source)) + " games)###" + source;
        if (ImGui::Checkbox(label.c_str(), &ticked)) {
            if (ticked) {
                editor.pickerSelection.insert(source);
            } else {
                editor.pickerSelection.erase(source);
            }
        }
    }
    ImGui::EndChild();
    if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    const std::string done = "Done (" + std::to_string(editor.pickerSelection.size()) + ")";
    if (ui::accentButton(done.c_str())) {
        // This is where the selection reaches the collection; Cancel closes the popup without
        // touching it.
        editor.working.sources = pickedSources(editor.working.sources, editor.pickerSelection, data.platformSources);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void drawAddGamesPopup(Store& store, CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    CollectionEditor& editor = collectionEditorState();
    if (editor.openGamePicker) {
        editor.pickerSelection.clear();
        for (const std::string& id : editor.working.gameIds) editor.pickerSelection.insert(toLower(id));
        editor.gameSource = 0;
        editor.gameSearch.clear();
    }
    takeRequest(editor.openGamePicker, "Add Games", 560.0f, 600.0f);
    if (!ImGui::BeginPopupModal("Add Games", nullptr, 0)) return;

    std::vector<std::string> names{"All Games", "Recent"};
    for (const std::string& source : data.platformSources) names.push_back(sourceDisplayName(store, source, data.groups));
    // The platform list can shrink while the popup is open, and names is indexed with this value
    // just below.
    if (editor.gameSource < 0 || static_cast<size_t>(editor.gameSource) >= names.size()) editor.gameSource = 0;
    ImGui::SetNextItemWidth(ui::scale(240.0f));
    if (ImGui::BeginCombo("##source", names[static_cast<size_t>(editor.gameSource)].c_str())) {
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string label = names[i] + "###src" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), static_cast<size_t>(editor.gameSource) == i)) {
                editor.gameSource = static_cast<int32_t>(i);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ui::searchField("##gamesearch", "Search", &editor.gameSearch, ui::scale(200.0f));

    const std::vector<const Game*> listed = pickerGames(data, editor.gameSource, editor.gameSearch);
    // all_of is true for an empty list, so emptiness is tested first to keep the box unticked when
    // nothing is listed.
    bool all = !listed.empty() && std::all_of(listed.begin(), listed.end(), [&](const Game* game) {
        return editor.pickerSelection.count(toLower(game->id)) > 0;
    });
    const std::string selectAll = "Select all (" + std::to_string(listed.size()) + ")";
    if (ImGui::Checkbox(selectAll.c_str(), &all)) {
        // Affects just the listed games; ticks made under another source or search text stay as
        // they are.
        for (const Game* game : listed) {
            if (all) {
                editor.pickerSelection.insert(toLower(game->id));
            } else {
                editor.pickerSelection.erase(toLower(game->id));
            }
        }
    }
    ImGui::BeginChild("gamelist", ImVec2(0.0f, listHeight()), true);
    const bool withSource = editor.gameSource == 0 || editor.gameSource == 1;
    // Rows outside the visible part are skipped, so their labels and source names are not built
    // for a long list.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(listed.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const Game* game = listed[static_cast<size_t>(i)];
            const std::string lower = toLower(game->id);
            bool ticked = editor.pickerSelection.count(lower) > 0;
            std::string label = game->displayTitle();
            if (withSource) label += "  \u00B7  " + gameSourceName(store, *game);
            label += "###" + game->id;
            if (ImGui::Checkbox(label.c_str(), &ticked)) {
                if (ticked) {
                    editor.pickerSelection.insert(lower);
                } else {
                    editor.pickerSelection.erase(lower);
                }
            }
        }
    }
    ImGui::EndChild();
    if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    const std::string done = "Done (" + std::to_string(editor.pickerSelection.size()) + ")";
    if (ui::accentButton(done.c_str())) {
        // Given data.games and not the filtered list, so that games ticked under another source or
        // search are added too.
        editor.working.gameIds = pickedGames(editor.working.gameIds, editor.pickerSelection, data.games);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace qn
