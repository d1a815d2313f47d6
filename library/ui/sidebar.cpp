/*
 * Draws the Library tab's sidebar: profile rows that can be reordered, fixed lines for the other
 * pages, and a footer with the section's title and game count. With the store lock held,
 * drawLibrarySidebar rebuilds the row list and the link groups every frame; without it, the last
 * list is drawn and the rows and menus that need the store are left out. For a row, profileRowView
 * decides what to show, drawProfileRow draws it, and drawRowMenu offers its commands. Rows and
 * fixed lines both go through sidebarItem, which also handles focus by controller and keyboard.
 * Clearing games is confirmed in a message first, while linking discs runs straight from the menu.
 */
#include "library/ui/sidebar.h"

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/messages.h"
#include "app/ui/nav_keys.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/console_choices.h"
#include "covers/scrape.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/model/store.h"
#include "library/scan/disc_sets.h"
#include "library/scan/link_groups.h"
#include "library/scan/titles.h"
#include "library/ui/collections_manager.h"
#include "library/ui/library_pad.h"
#include "library/ui/library_state.h"
#include "library/ui/remove_games.h"

namespace qn {
namespace {

// The result points into the given vector and is valid no longer than that. Ids are compared
// exactly, and an unknown id gives null.
const links::Group* groupWithId(const std::vector<links::Group>& groups, const std::string& id) {
    for (const links::Group& group : groups) {
        if (group.id == id) return &group;
    }
    return nullptr;
}

void confirmClear(const std::string& title, const std::string& body, const std::string& button,
                  std::function<void()> action) {
    ui::showAction(title, body, button, std::move(action), true);
}

std::string clearGamesItem(const std::string& name) {
    return "Clear Games for \u201C" + name + "\u201D...";
}

// The id is captured by value, because the action may run after the row or group that supplied the
// string is gone.
void confirmClearEmulator(const std::string& id, const std::string& name) {
    confirmClear("Clear Games", "Remove every game for " + name + " from the library? Files on disk are not touched.",
                 "Clear Games", [id] { clearEmulatorGames(id); });
}

// The menus of collections need no lock; the others come only with rows drawn while the tab holds it.
void drawRowMenu(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups,
                 const SelectSection& select) QN_REQUIRES(uiThread) {
    switch (key.kind) {
    case profiles::kAll:
        // This menu reads the store's emulators. profileRowView gives the row a menu only when it
        // is interactive, which drawLibrarySidebar ties to holding the lock.
        store.mutex.assertHeld();
        if (ImGui::MenuItem("Link All Suggested Discs")) {
            std::set<std::string> ids;
            // Lower-cased because linkAllSuggestedDiscs looks up each game's lower-cased emulator
            // id in this set; "SNES" left as it is would match nothing.
            for (const Emulator& emulator : store.emulators) ids.insert(toLower(emulator.id));
            linkAllSuggestedDiscs(ids, "the library");
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Clear All Games...")) {
            confirmClear("Clear All Games",
                         "Remove every game from the library? Files on disk are not touched. Scan Paths adds them back.",
                         "Clear All Games", [] { removeGamesWhere([](const Game&) { return true; }); });
        }
        break;
    case profiles::kPcGames:
        // Needs no lock of its own: the menu reads nothing from the store, and removeGamesWhere
        // takes the lock when the action runs.
        if (ImGui::MenuItem("Clear PC Games...")) {
            confirmClear("Clear PC Games",
                         "Remove every PC and storefront game from the library? Files on disk are not touched.",
                         "Clear PC Games",
                         [] { removeGamesWhere([](const Game& game) { return game.emulatorIDString.empty(); }); });
        }
        break;
    case profiles::kCollection:
        if (ImGui::MenuItem("Edit Collection...")) {
            // The editor is given the collection's id here, so the page itself is selected with an
            // empty key.
            openCollectionEditor(key.id);
            select(Section::CollectionsManager, "");
        }
        break;
    case profiles::kEmulator: {
        store.mutex.assertHeld();
        const Emulator* emulator = store.findEmulator(key.id);
        if (emulator == nullptr) break;
        const std::string name = emulator->name;
        if (ImGui::MenuItem("Link All Suggested Discs")) linkAllSuggestedDiscs({toLower(key.id)}, name);
        ImGui::Separator();
        if (ImGui::MenuItem(clearGamesItem(name).c_str())) confirmClearEmulator(key.id, name);
        break;
    }
    case profiles::kGroup: {
        const links::Group* group = groupWithId(groups, key.id);
        if (group == nullptr) break;
        if (ImGui::MenuItem("Rename...")) {
            LibraryState& state = libraryState();
            // Only notes which group is to be renamed and its present name as the first text; the
            // group itself is not changed here.
            state.renameGroupId = group->id;
            state.renameGroupText = group->name;
        }
        if (ImGui::MenuItem("Link All Suggested Discs")) {
            std::set<std::string> ids;
            for (const Emulator* member : group->members) ids.insert(toLower(member->id));
            linkAllSuggestedDiscs(ids, group->name);
        }
        ImGui::Separator();
        for (const Emulator* member : group->members) {
            // ImGui makes a menu item's id from its label, so two members with the same name would
            // clash without the member's id around them.
            ImGui::PushID(member->id.c_str());
            if (ImGui::MenuItem(clearGamesItem(member->name).c_str())) confirmClearEmulator(member->id, member->name);
            ImGui::PopID();
        }
        break;
    }
    default:
        break;
    }
}

// Draws a heading and one line for a page that has no key of its own, so the section alone decides
// whether the line is selected.
void sectionLine(const char* heading, const char* label, Section section) QN_REQUIRES(uiThread) {
    ImGui::Spacing();
    ImGui::TextDisabled("%s", heading);
    if (sidebarItem(label, libraryState().section == section)) pickSection(section, "");
}

}  // namespace

// Draws one row and returns true when its section should be shown: when it is pressed, when the
// controller's focus reaches it, or when Right is pressed on it while it is not selected. The
// caller does the switching. Long names are shortened to the width left in the column.
bool sidebarItem(const char* label, bool selected) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    // A name too long for the column ends in an ellipsis rather than at its edge.
    bool activated = ImGui::Selectable(ui::fittedLabel(label, ImGui::GetContentRegionAvail().x).c_str(), selected);
    // The selected row alone answers a request to focus the sidebar. The request stays pending
    // until restoreNavFocus() succeeds, so a later frame can try again.
    if (selected && state.focusRequestPending && state.focusRequestArea == static_cast<int>(FocusArea::Sidebar) &&
        ui::restoreNavFocus()) {
        state.focusRequestPending = false;
    }
    // Asks about the item drawn last, so no other item may come between the Selectable and this
    // check.
    if (ImGui::IsItemFocused()) {
        // Moving the pad's focus over the sidebar switches sections at once.
        if (ui::windowState().controllerMode && !selected) activated = true;
        // A (or Enter) goes to the covers or the page, and so does Right: the sidebar's right-hand
        // neighbour is the content, whatever ImGui's geometry would pick.
        const bool right = ui::navigationMoveAsked() == ImGuiDir_Right;
        // Without this ImGui would carry out its own move to the right as well, and the focus
        // could land elsewhere than on the content.
        if (right) ui::cancelNavigationMove();
        if (right || readLibraryPad().a) {
            // Outside controller mode the focused row need not be the shown one. Right selects it
            // first, so that the content receiving the focus is that row's.
            if (right && !selected) activated = true;
            requestFocus(state, FocusArea::Content);
        }
    }
    return activated;
}

// Works out a row's label, selection, tooltip and menu without drawing. A row whose collection,
// emulator or group is not found keeps the view as constructed, and drawProfileRow skips it by its
// drawn flag. Emulator and group rows need the store or the groups built from it, so they are left
// out when the sidebar is not interactive.
ProfileRowView profileRowView(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups,
                              bool interactive, const LibraryState& state) {
    ProfileRowView view;
    // Section and the profile kinds must use the same numbers, since they are compared here and
    // drawProfileRow casts a kind to a Section. Changing one means changing the other.
    const bool sectionShown = static_cast<int>(state.section) == key.kind;
    switch (key.kind) {
    case profiles::kRecent:
        view = {true, "Recent", sectionShown, "Your most recently played games, newest first", ""};
        break;
    case profiles::kAll:
        view = {true, "All", sectionShown, "", interactive ? "allctx" : ""};
        break;
    case profiles::kPcGames:
        view = {true, "PC Games", sectionShown, "", interactive ? "pcctx" : ""};
        break;
    case profiles::kCollection:
        // ImGui takes the id from "###" onwards, so renaming a collection does not change its
        // row's id; the key pushed around each row keeps collections apart. The lookup does not
        // use the store, so this row keeps its menu without the lock.
        if (const auto collection = collections::find(key.id)) {
            view = {true, collection->name + "###collection",
                    sectionShown && equalsIgnoreCase(state.sectionKey, collection->id), "Collection", "collectionctx"};
        }
        break;
    case profiles::kEmulator:
        if (!interactive) break;
        store.mutex.assertHeld();
        // Emulator ids are compared without regard to case, unlike group ids below, which must
        // match exactly.
        if (const Emulator* emulator = store.findEmulator(key.id)) {
            view = {true, emulator->name, sectionShown && equalsIgnoreCase(state.sectionKey, key.id), "", "ctx"};
        }
        break;
    case profiles::kGroup:
        if (!interactive) break;
        if (const links::Group* group = groupWithId(groups, key.id)) {
            std::vector<std::string> names;
            for (const Emulator* member : group->members) names.push_back(member->name);
            // A group without a default emulator shows "?". With one, the tooltip reads for
            // example "Linked: Snes9x, bsnes. Opens with Snes9x by default."
            const std::string defaultName = group->defaultEmulator ? group->defaultEmulator->name : "?";
            view = {true, group->name + "  \u26D3", sectionShown && state.sectionKey == key.id,
                    "Linked: " + join(names, ", ") + ". Opens with " + defaultName + " by default.", "ctx"};
        }
        break;
    default:
        break;
    }
    return view;
}

// Returns whether a row was drawn, so that the caller attaches dragging to a real item and not to
// the one before it.
bool drawProfileRow(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups, bool interactive,
                    const SelectSection& select) QN_REQUIRES(uiThread) {
    const ProfileRowView view = profileRowView(store, key, groups, interactive, libraryState());
    if (!view.drawn) return false;
    if (sidebarItem(view.label.c_str(), view.selected)) select(static_cast<Section>(key.kind), key.id);
    // The tooltip and the context menu both belong to the last item, so they have to follow
    // sidebarItem before anything else is drawn.
    if (!view.tooltip.empty() && compat::BeginItemTooltip()) {
        ImGui::TextUnformatted(view.tooltip.c_str());
        ImGui::EndTooltip();
    }
    if (!view.menuId.empty() && ImGui::BeginPopupContextItem(view.menuId.c_str())) {
        drawRowMenu(store, key, groups, select);
        ImGui::EndPopup();
    }
    return true;
}

// Links every suggested disc set among the games of these emulators and says how many. The ids
// must be lower-cased; scopeName is used in the message only. Games without an emulator are left
// out.
void linkAllSuggestedDiscs(const std::set<std::string>& emulatorIds, const std::string& scopeName) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // These pointers lead into store.games and serve to find the sets; the linking below works
    // with ids.
    std::vector<Game*> games;
    for (Game& game : store.games) {
        if (!game.emulatorIDString.empty() && emulatorIds.count(toLower(game.emulatorIDString))) games.push_back(&game);
    }
    const std::vector<std::vector<std::string>> sets = discsets::suggestSets(games);
    if (sets.empty()) {
        ui::showMessage("Link Suggested Discs",
                        "Nothing to link in " + scopeName +
                            ": every multi-disc game is already linked, or none were found.");
        return;
    }
    // Games are counted by title key, so two sets with the same key count as one game while their
    // discs are added up in full.
    std::set<std::string> titles;
    size_t discs = 0;
    for (const std::vector<std::string>& set : sets) {
        // The key is read before the set is linked. front() relies on suggestSets returning no
        // empty set.
        if (const Game* first = store.findGame(set.front())) titles.insert(titles::multiDiscKey(*first));
        discsets::linkGames(store, set);
        discs += set.size();
    }
    const size_t count = titles.size();
    // Two titles with sets of 2 and 3 discs give "Linked 2 multi-disc games in Snes9x (5 discs)."
    ui::showMessage("Link Suggested Discs", "Linked " + std::to_string(count) + " multi-disc game" +
                                                (count == 1 ? "" : "s") + " in " + scopeName + " (" +
                                                std::to_string(discs) + " discs).");
}

// With 3 of 10 checked and 2 choices open this gives "Scraping 3/10  (2 need you)###coverrow". The
// part from "###" is the id for ImGui, so the row stays the same item while its text changes.
std::string coverLineLabel(bool scraping, int done, int total, size_t consoleChoices) {
    std::string label = scraping ? "Scraping " + std::to_string(done) + "/" + std::to_string(total) : "Covers";
    if (consoleChoices > 0) label += "  (" + std::to_string(consoleChoices) + " need you)";
    return label + "###coverrow";
}

std::string gameCountText(size_t count) {
    return count == 1 ? std::string("1 game") : std::to_string(count) + " games";
}

// haveLock says whether the caller holds the store's lock. Without it the store is not read: the
// rows come from the last list, without dragging, and the footer shows "..." for the count.
void drawLibrarySidebar(Store& store, bool haveLock) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    // ImGui requires EndChild after BeginChild whatever that returned, so neither call's result is
    // tested and both ends are reached on every path.
    compat::BeginChild("sidebar", ImVec2(ui::scale(230.0f), 0.0f), compat::ChildFlags_Border | compat::ChildFlags_NavFlattened,
                       0);
    // A negative height leaves that much free at the bottom, here 1.6 text lines for the separator
    // and the footer.
    compat::BeginChild("sidebarlist", ImVec2(0.0f, -1.6f * ImGui::GetTextLineHeightWithSpacing()),
                       compat::ChildFlags_NavFlattened, 0);
    std::vector<links::Group> groups;
    if (haveLock) {
        store.mutex.assertHeld();
        checkLibrarySection(store);
        state.profileRows = profiles::visibleProfiles(store);
        groups = links::groups(store);
    }
    ImGui::TextDisabled("LIBRARY");
    // -1 means that no row was dropped in this frame.
    int dragged = -1, target = -1;
    // The rows are drawn from a copy: a row's menu may change the list behind them.
    const std::vector<profiles::Key> rows = state.profileRows;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The id comes from the row's key and not its position, so an open menu or a drag stays
        // with its row when the order changes.
        ImGui::PushID(profiles::keyString(rows[i]).c_str());
        const bool drew = drawProfileRow(store, rows[i], groups, haveLock, pickSection);
        if (haveLock && drew) {
            const int index = static_cast<int>(i);
            if (ImGui::BeginDragDropSource()) {
                // ImGui copies the payload, so the address of a local variable is enough.
                ImGui::SetDragDropPayload("QN_PROFILE_ROW", &index, sizeof(index));
                ImGui::TextUnformatted("Drop on a row to move here");
                ImGui::EndDragDropSource();
            }
            if (ImGui::BeginDragDropTarget()) {
                if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("QN_PROFILE_ROW")) {
                    dragged = *static_cast<const int*>(payload->Data);
                    target = index;
                }
                ImGui::EndDragDropTarget();
            }
        }
        ImGui::PopID();
    }
    if (dragged >= 0) {
        store.mutex.assertHeld();  // rows are dragged only while the tab holds the lock
        // Done after the loop, with the same list the two indices were counted in. The stored rows
        // are then rebuilt, or a next frame without the lock would still draw the old order.
        profiles::moveProfile(rows, profiles::orderedProfiles(store), dragged, target);
        state.profileRows = profiles::visibleProfiles(store);
    }

    sectionLine("COLLECTIONS", "Manage Collections", Section::CollectionsManager);
    sectionLine("ACHIEVEMENTS", "Show Achievements", Section::Achievements);
    sectionLine("STOREFRONT MANAGER", "Show Manager", Section::StorefrontManager);
    sectionLine("ROMM", "Show ROMM", Section::Romm);
    // Read once, so that the running flag and both numbers in the label come from the same status.
    const covers::ScrapeStatus scrape = covers::scrapeStatus();
    sectionLine("COVER ART AND METADATA",
                coverLineLabel(scrape.running, scrape.checked, scrape.total, covers::pendingConsoleChoiceCount()).c_str(),
                Section::CoverArt);
    sectionLine("SUPPORT", "Support", Section::Support);
    // Asks about the current window, so it has to come before EndChild, while the list is still
    // that window.
    if (ImGui::IsWindowFocused()) state.focusArea = static_cast<int>(FocusArea::Sidebar);
    ImGui::EndChild();

    ImGui::Separator();
    // Sections 0 to 5, Recent to Collection, are the ones with a game count; the pages from
    // CollectionsManager on have no footer.
    if (!state.sectionTitle.empty() && static_cast<int>(state.section) <= 5) {
        ImGui::TextDisabled("%s", state.sectionTitle.c_str());
        // Counted only from tiles the tab built with the library in hand, never from old ones.
        const std::string count = haveLock ? gameCountText(state.tiles.size()) : std::string("...");
        const float start = ImGui::GetWindowContentRegionMin().x;
        const float width = ImGui::GetWindowContentRegionMax().x - start;
        // Places the count at the right edge with a gap of 4: content from 8 to 222 and a text 50
        // wide give 8 + 214 - 50 - 4 = 168.
        ImGui::SameLine(start + width - ImGui::CalcTextSize(count.c_str()).x - 4.0f);
        ImGui::TextDisabled("%s", count.c_str());
    }
    ImGui::EndChild();
}

}  // namespace qn
