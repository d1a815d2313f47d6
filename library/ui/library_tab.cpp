#include "library/ui/library_tab.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/ui/cover_size.h"
#include "app/ui/imgui_compat.h"
#include "app/ui/nav_keys.h"
#include "app/ui/sounds.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/ui/cover_art_panel.h"
#include "extras/pages/achievements_page.h"
#include "extras/pages/support_page.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/settings.h"
#include "library/logic/library_jobs.h"
#include "library/model/store.h"
#include "library/ui/add_pc_game.h"
#include "library/ui/blocked_games_window.h"
#include "library/ui/collections_manager.h"
#include "library/ui/cover_grid.h"
#include "library/ui/discover.h"
#include "library/ui/inspector.h"
#include "library/ui/library_dialogs.h"
#include "library/ui/library_keys.h"
#include "library/ui/library_state.h"
#include "library/ui/library_view.h"
#include "library/ui/sidebar.h"
#include "platform/files.h"
#include "romm/ui/romm_page.h"
#include "storefronts/ui/storefront_panel.h"

namespace qn {
namespace {

bool focusedWithChildren() {
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
}

void tooltip(const char* text) {
    if (compat::BeginItemTooltip()) {
        ImGui::TextUnformatted(text);
        ImGui::EndTooltip();
    }
}

float checkboxWidth(const char* label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
}

// Where the focus is among the top bar's items, so Down from its last line goes to the covers
// below (ImGui's geometry would pick the sidebar's first line, left of the grid), and Up from its
// first line to the shown tab's header (not whichever header lies nearest above).
struct TopBarFocus {
    float focusedTop = -1.0f;  // the focused item's top, -1 when no item of the bar has the focus
    float firstLineTop = -1.0f;
    float lastLineTop = 0.0f;
    void note() {
        const float top = ImGui::GetItemRectMin().y;
        if (firstLineTop < 0.0f) firstLineTop = top;
        lastLineTop = std::max(lastLineTop, top);
        if (ImGui::IsItemFocused()) focusedTop = top;
    }
};

// Right after the search field: a focus request for the top bar (Up from the covers' top row)
// lands on it, and Left from it goes to the sidebar's selected line, the line Right from the
// sidebar leaves, as the D-pad does everywhere else.
void serveSearchFocus(LibraryState& state) QN_REQUIRES(uiThread) {
    if (state.focusRequestPending && state.focusRequestArea == static_cast<int>(FocusArea::Top) &&
        ui::restoreNavFocus()) {
        state.focusRequestPending = false;
    }
    if (ImGui::IsItemFocused() && !ImGui::IsItemActive() && !state.sidebarHidden &&
        ui::navigationMoveAsked() == ImGuiDir_Left) {
        ui::cancelNavigationMove();
        requestFocus(state, FocusArea::Sidebar);
    }
}

void drawTopBar(bool haveLock) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    Settings& settings = Settings::instance();
    float coverWidth = static_cast<float>(ui::coverWidth());
    bool showTitles = settings.getBool("Library.ShowsTitles", true);
    TopBarFocus focus;

    const std::string hint = "Search " + (state.sectionTitle.empty() ? std::string("games") : state.sectionTitle);
    if (ui::searchField("##search", hint.c_str(), &state.searchText, ui::scale(240.0f))) {
        state.tilesSignature.clear();
    }
    serveSearchFocus(state);
    focus.note();
    ImGui::BeginDisabled(!haveLock);
    ui::nextOnLine(ui::buttonWidth("+ Add Game"));
    if (ImGui::Button("+ Add Game")) addPcGame();
    focus.note();
    ui::nextOnLine(ui::buttonWidth("Scan Paths"));
    if (ui::accentButton("Scan Paths")) runScanPaths();
    focus.note();
    ImGui::EndDisabled();
    ui::nextOnLine(ui::buttonWidth("Import Storefront Installed Games"));
    if (ImGui::Button("Import Storefront Installed Games")) runStorefrontImport();
    focus.note();
    ui::nextOnLine(ui::buttonWidth("Manage Blocked List"));
    if (ImGui::Button("Manage Blocked List")) state.blockedListOpen = true;
    focus.note();
    ui::nextOnLine(checkboxWidth("Names"));
    if (ImGui::Checkbox("Names", &showTitles)) settings.set("Library.ShowsTitles", showTitles);
    focus.note();
    ui::nextOnLine(checkboxWidth("In several folders"));
    if (ImGui::Checkbox("In several folders", &state.severalFoldersOnly)) state.tilesSignature.clear();
    tooltip("Only games found in more than one of an emulator's game folders");
    focus.note();
    const float smallest = static_cast<float>(ui::kSmallestCoverWidth);
    const float largest = static_cast<float>(ui::kLargestCoverWidth);
    ui::nextOnLine(ui::sliderWithValueBesideWidth(smallest, largest, "Cover %.0f", ui::scale(140.0f)));
    if (ui::sliderWithValueBeside("##coversize", &coverWidth, smallest, largest, "Cover %.0f", ui::scale(140.0f))) {
        ui::setCoverWidth(coverWidth);
    }
    tooltip("Cover size");
    focus.note();
    ui::nextOnLine(checkboxWidth("Info"));
    bool info = !state.detailsGameId.empty();
    if (ImGui::Checkbox("Info", &info)) {
        if (info) {
            state.detailsGameId = state.selectedGameId;
        } else {
            state.detailsGameId.clear();
        }
        sounds::play(state.detailsGameId.empty() ? sounds::Event::Back : sounds::Event::Select);
    }
    tooltip("Game details and cover");
    focus.note();

    if (focus.focusedTop < 0.0f) return;
    const ImGuiDir move = ui::navigationMoveAsked();
    if (move == ImGuiDir_Down && focus.focusedTop >= focus.lastLineTop - 1.0f) {
        ui::cancelNavigationMove();
        requestFocus(state, FocusArea::Content);
    } else if (move == ImGuiDir_Up && focus.focusedTop <= focus.firstLineTop + 1.0f) {
        ui::cancelNavigationMove();
        ui::windowState().navFocusPending = true;
    }
}

void drawGameSection(Store& store, bool haveLock) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (state.section == Section::Discover) {
        drawDiscoverHeader();
    } else {
        drawTopBar(haveLock);
    }
    if (ImGui::IsWindowFocused()) state.focusArea = static_cast<int>(FocusArea::Top);
    if (!haveLock) ui::textDisabledWrapped("Updating the library...");
    const bool details = haveLock && !state.detailsGameId.empty();
    const float gridWidth = details ? -(ui::scale(360.0f) + ui::scale(8.0f)) : 0.0f;
    compat::BeginChild("grid", ImVec2(gridWidth, 0.0f), compat::ChildFlags_NavFlattened, 0);
    drawGrid(haveLock);
    if (focusedWithChildren()) state.focusArea = static_cast<int>(FocusArea::Content);
    ImGui::EndChild();
    if (!details) return;
    ImGui::SameLine();
    compat::BeginChild("inspector", ImVec2(0.0f, 0.0f), compat::ChildFlags_Border | compat::ChildFlags_NavFlattened, 0);
    store.mutex.assertHeld();  // details are drawn only with the lock
    drawInspector(store);
    if (focusedWithChildren()) state.focusArea = static_cast<int>(FocusArea::Details);
    ImGui::EndChild();
}

void drawPageSection(Store& store, bool haveLock) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    const char* id = nullptr;
    switch (state.section) {
    case Section::CollectionsManager: id = "collections"; break;
    case Section::StorefrontManager: id = "storefronts"; break;
    case Section::Romm: id = "romm"; break;
    case Section::CoverArt: id = "covers"; break;
    case Section::Achievements: id = "achievements"; break;
    default: id = "support"; break;
    }
    compat::BeginChild(id, ImVec2(0.0f, 0.0f), compat::ChildFlags_None, 0);
    takeContentFocus();
    switch (state.section) {
    case Section::CollectionsManager: drawCollectionsPanel(store, haveLock); break;
    case Section::StorefrontManager: drawStorefrontPanel(); break;
    case Section::Romm: drawRommPanel(); break;
    case Section::CoverArt: drawCoverArtPanel(); break;
    case Section::Achievements: drawAchievementsPanel(); break;
    default: drawSupportPage(); break;
    }
    if (focusedWithChildren()) state.focusArea = static_cast<int>(FocusArea::Content);
    ImGui::EndChild();
}

// What the tiles depend on besides the store, the section and the search: the storefront filter and
// the collections in the settings, and the mounted volumes (a drive plugged in changes which copy of
// a game shows and whether a game is on this PC).
std::string outsideInputs() {
    std::string inputs;
    const Settings& settings = Settings::instance();
    for (const char* key : {"Storefronts.Enabled", "Storefronts.OnlyInstalled", "Storefronts.OnlyWindows",
                            "LibraryCollections.Items"}) {
        inputs += settings.get(key).dump();
        inputs += '\n';
    }
    if (const auto mounts = platform::mountPoints()) {
        for (const std::string& mount : *mounts) {
            inputs += mount;
            inputs += '\n';
        }
    }
    return inputs;
}

// The tiles follow every change at once. Besides, every 2 seconds the tab looks for changes made
// outside the store; rebuilding a large library takes a noticeable frame, so when none was made
// the tiles are only marked as checked.
void refreshTiles(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    LibraryCaches& caches = state.caches;
    const double now = nowSeconds();
    if (now - state.tilesBuiltAt > kTilesCheckSeconds) {
        std::string inputs = outsideInputs();
        if (caches.outsideInputsKnown && inputs == caches.outsideInputs) state.tilesBuiltAt = now;
        caches.outsideInputs = std::move(inputs);
        caches.outsideInputsKnown = true;
    }
    if (refreshLibraryTiles(store, now)) {
        ++caches.tileRebuilds;
        keepSelectionShown(state);
    }
    state.libraryEmpty = store.games.empty();
}

}  // namespace

void drawLibraryTab() QN_REQUIRES(uiThread) {
    handleLibraryInput();
    LibraryState& state = libraryState();
    Store& store = Store::instance();
    StoreLock lock(store.mutex, std::try_to_lock);
    // The tab's first frame shows at once, as while a job holds the library: building the tiles of a
    // large library waits for the next frame, so the window never waits for it.
    if (!state.caches.tabDrawn && lock.ownsLock()) lock.unlock();
    state.caches.tabDrawn = true;
    const bool haveLock = lock.ownsLock();
    if (haveLock) {
        store.mutex.assertHeld();
        refreshTiles(store);
    }
    keepDetailsOnSelection(state);

    if (!state.sidebarHidden) {
        drawLibrarySidebar(store, haveLock);
        ImGui::SameLine();
    }
    ImGui::BeginGroup();
    if (isGameSection(state.section)) {
        drawGameSection(store, haveLock);
    } else {
        drawPageSection(store, haveLock);
    }
    ImGui::EndGroup();

    drawBlockedGamesWindow();
    if (haveLock) {
        store.mutex.assertHeld();
        drawLinkDiscsWindow(store);
    }
    drawRenameGroupPopup();
    drawRecommendedWindow();
    drawSaveCollectionPrompt();
}

bool libraryBlocksLeave(Tab target) QN_REQUIRES(uiThread) {
    return libraryStateBlocksLeave(target);
}

void openCoverArtSection() QN_REQUIRES(uiThread) {
    openLibrarySection(Section::CoverArt);
}

void openSupportSection() QN_REQUIRES(uiThread) {
    openLibrarySection(Section::Support);
}

void openStorefrontManagerSection() QN_REQUIRES(uiThread) {
    openLibrarySection(Section::StorefrontManager);
}

void openRommSection() QN_REQUIRES(uiThread) {
    openLibrarySection(Section::Romm);
}

Section selectedSection() QN_REQUIRES(uiThread) {
    return libraryState().section;
}

unsigned long long libraryTileRebuilds() QN_REQUIRES(uiThread) {
    return libraryState().caches.tileRebuilds;
}

}  // namespace qn
