#include "library/ui/cover_grid.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/ui/cover_size.h"
#include "app/ui/image_cache.h"
#include "app/ui/messages.h"
#include "app/ui/nav_keys.h"
#include "app/ui/shell.h"
#include "app/ui/sounds.h"
#include "app/ui/web_links.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/ui/cover_search_window.h"
#include "extras/recommendation_actions.h"
#include "extras/suggestions.h"
#include "foundation/contracts.h"
#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/ui/empty_section.h"
#include "library/ui/library_pad.h"
#include "library/ui/library_state.h"
#include "library/ui/play.h"
#include "library/ui/remove_games.h"
#include "romm/download.h"
#include "storefronts/library_filter.h"

namespace qn {
namespace {

constexpr ImU32 kAccent = IM_COL32(255, 140, 40, 255);
constexpr ImU32 kHoverOutline = IM_COL32(255, 255, 255, 120);
constexpr ImU32 kRommBadge = IM_COL32(60, 110, 200, 230);
constexpr ImU32 kStoreBadge = IM_COL32(30, 30, 30, 210);
constexpr ImU32 kRecommendedBadge = IM_COL32(255, 140, 40, 235);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kInstalled = IM_COL32(52, 199, 89, 255);
constexpr ImU32 kNotInstalled = IM_COL32(220, 50, 47, 255);
constexpr ImU32 kPlayDisc = IM_COL32(0, 0, 0, 150);
constexpr ImU32 kPlaceholder = IM_COL32(48, 44, 42, 255);
constexpr ImU32 kPlaceholderTitle = IM_COL32(220, 210, 200, 255);
constexpr float kPlayButtonRadius = 20.0f;


// The grid remembers the aspects of the tiles it drew (the state's caches). Aspects of covers that
// are not drawn change only when their image is decoded for another view, so those are asked again
// a few at a time, not every frame.
float usableAspect(float aspect) {
    return aspect > 0.0f ? aspect : 2.0f / 3.0f;
}

float slotAspect(const CoverAspects& cache, size_t tile, const std::vector<LibraryTile>& tiles) {
    const AspectGroup& group = cache.groups[cache.groupOf[tile]];
    return group.aspect > 0.0f ? group.aspect : usableAspect(tiles[tile].coverAspect);
}

constexpr size_t kAspectsAskedPerFrame = 128;

constexpr size_t kNotCounted = static_cast<size_t>(-1);

void askAspect(CoverAspects& cache, const std::vector<LibraryTile>& tiles, size_t i) {
    if (cache.decoded[i] > 0.0f || tiles[i].coverUrl.empty()) return;
    const float aspect = coverImageAspect(tiles[i].coverUrl);
    if (!(aspect > 0.0f)) return;
    cache.decoded[i] = aspect;
    AspectGroup& group = cache.groups[cache.groupOf[i]];
    group.decoded.insert(std::upper_bound(group.decoded.begin(), group.decoded.end(), aspect), aspect);
    group.aspect = groupMedianAspect(group.decoded, group.covers);
    cache.dirty = true;
}

// Counts tile i, which has a place in the per-tile lists but no group yet, into its group.
void countTile(CoverAspects& cache, const std::vector<LibraryTile>& tiles, size_t i) {
    const LibraryTile& tile = tiles[i];
    const auto [at, added] = cache.groupIndex.emplace(tile.emulatorKey, cache.groups.size());
    if (added) cache.groups.emplace_back();
    AspectGroup& group = cache.groups[at->second];
    cache.groupOf[i] = at->second;
    cache.tileAspect[i] = usableAspect(tile.coverAspect);
    cache.hasCover[i] = !tile.coverUrl.empty();
    cache.decoded[i] = 0.0f;
    ++group.tileAspects[cache.tileAspect[i]];
    if (cache.hasCover[i]) {
        ++group.covers;
        group.aspect = groupMedianAspect(group.decoded, group.covers);
    }
    askAspect(cache, tiles, i);
    cache.dirty = true;
}

// Takes tile i out of its group and out of the per-tile lists.
void forgetTile(CoverAspects& cache, size_t i) {
    if (cache.groupOf[i] != kNotCounted) {
        AspectGroup& group = cache.groups[cache.groupOf[i]];
        const auto count = group.tileAspects.find(cache.tileAspect[i]);
        if (count != group.tileAspects.end() && --count->second == 0) group.tileAspects.erase(count);
        if (cache.decoded[i] > 0.0f) {
            const auto decoded = std::lower_bound(group.decoded.begin(), group.decoded.end(), cache.decoded[i]);
            if (decoded != group.decoded.end()) group.decoded.erase(decoded);
        }
        if (cache.hasCover[i]) --group.covers;
        group.aspect = groupMedianAspect(group.decoded, group.covers);
        cache.dirty = true;
    }
    cache.decoded.erase(cache.decoded.begin() + static_cast<std::ptrdiff_t>(i));
    cache.groupOf.erase(cache.groupOf.begin() + static_cast<std::ptrdiff_t>(i));
    cache.tileAspect.erase(cache.tileAspect.begin() + static_cast<std::ptrdiff_t>(i));
    cache.hasCover.erase(cache.hasCover.begin() + static_cast<std::ptrdiff_t>(i));
}

void makeRoom(CoverAspects& cache, size_t i) {
    cache.decoded.insert(cache.decoded.begin() + static_cast<std::ptrdiff_t>(i), 0.0f);
    cache.groupOf.insert(cache.groupOf.begin() + static_cast<std::ptrdiff_t>(i), kNotCounted);
    cache.tileAspect.insert(cache.tileAspect.begin() + static_cast<std::ptrdiff_t>(i), 0.0f);
    cache.hasCover.insert(cache.hasCover.begin() + static_cast<std::ptrdiff_t>(i), 0);
}

void startAspects(CoverAspects& cache, const std::vector<LibraryTile>& tiles) {
    cache.decoded.assign(tiles.size(), 0.0f);
    cache.groupOf.assign(tiles.size(), kNotCounted);
    cache.tileAspect.assign(tiles.size(), 0.0f);
    cache.hasCover.assign(tiles.size(), 0);
    cache.groups.clear();
    cache.groupIndex.clear();
    cache.nextToAsk = 0;
    for (size_t i = 0; i < tiles.size(); ++i) countTile(cache, tiles, i);
    cache.dirty = true;
}

// Follows the view's changes of single tiles; false when the lists no longer match the tiles.
bool followEdits(CoverAspects& cache, const TileEdits& edits, const std::vector<LibraryTile>& tiles) {
    for (const TileEdit& edit : edits.steps) {
        if (edit.removed != kNotCounted) {
            if (edit.removed >= cache.groupOf.size()) return false;
            forgetTile(cache, edit.removed);
        }
        if (edit.inserted != kNotCounted) {
            if (edit.inserted > cache.groupOf.size()) return false;
            makeRoom(cache, edit.inserted);
        }
    }
    if (cache.groupOf.size() != tiles.size()) return false;
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (cache.groupOf[i] == kNotCounted) countTile(cache, tiles, i);
    }
    if (cache.nextToAsk >= tiles.size()) cache.nextToAsk = 0;
    return true;
}

// Brings the cache up to the current tiles and settles the tallest slot.
CoverAspects& settledAspects(LibraryState& state) {
    CoverAspects& cache = state.caches.coverAspects;
    TileEdits& edits = state.caches.tileEdits;
    const uint64_t generation = state.caches.tilesGeneration;
    const std::vector<LibraryTile>& tiles = state.tiles;
    const bool stale = cache.tilesData != tiles.data() || cache.tileCount != tiles.size() ||
                       cache.generation != generation || cache.changeCounter != state.tilesChangeCounter;
    if (stale) {
        // A few tiles changed in place since the grid last looked: only those are looked at.
        const bool followed = cache.generation == generation && cache.changeCounter != state.tilesChangeCounter &&
                              edits.complete && edits.from == cache.changeCounter && followEdits(cache, edits, tiles);
        if (!followed) startAspects(cache, tiles);
        cache.tilesData = tiles.data();
        cache.tileCount = tiles.size();
        cache.generation = generation;
        cache.changeCounter = state.tilesChangeCounter;
        edits = TileEdits{{}, state.tilesChangeCounter, true};
    } else if (!tiles.empty()) {
        for (size_t n = 0; n < std::min(kAspectsAskedPerFrame, tiles.size()); ++n) {
            askAspect(cache, tiles, cache.nextToAsk);
            cache.nextToAsk = (cache.nextToAsk + 1) % tiles.size();
        }
    }
    if (cache.dirty) {
        bool first = true;
        for (const AspectGroup& group : cache.groups) {
            if (group.tileAspects.empty()) continue;
            const float aspect = group.aspect > 0.0f ? group.aspect : group.tileAspects.begin()->first;
            if (first || aspect < cache.smallestSlotAspect) cache.smallestSlotAspect = aspect;
            first = false;
        }
        cache.dirty = false;
    }
    return cache;
}

// A tile's "Play": a game starts; a recommendation opens its window.
void activateTile(const LibraryTile& tile) QN_REQUIRES(uiThread) {
    if (tile.isRecommendation) {
        libraryState().recommendationId = tile.id.substr(4);
        sounds::play(sounds::Event::Select);
        return;
    }
    playGame(tile.id);
}

void drawRecommendationMenu(const LibraryTile& tile) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    const std::string id = tile.id.substr(4);
    if (ImGui::MenuItem("Details...")) {
        state.recommendationId = id;
        sounds::play(sounds::Event::Select);
    }
    if (const auto suggestion = recs::findSuggestion(id)) {
        const std::string label = "View on " + recs::storeDisplayName(suggestion->store);
        if (ImGui::MenuItem(label.c_str())) openWebLink(recs::linkFor(*suggestion));
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Not Interested")) {
        recs::dismiss(id);
        state.tilesSignature.clear();
    }
}

void drawGameMenu(const LibraryTile& tile, bool removalAllowed) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (ImGui::MenuItem("Play")) playGame(tile.id);
    if (ImGui::MenuItem("Details...")) {
        state.selectedGameId = tile.id;
        state.detailsGameId = tile.id;
        sounds::play(sounds::Event::Select);
    }
    if (ImGui::MenuItem("Search for Covers...")) openCoverSearch(tile.id);
    std::string romPath;
    {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        if (const Game* game = store.findGame(tile.id)) romPath = game->romPath;
    }
    if (canRevealGamePath(romPath) && ImGui::MenuItem("Show in File Manager")) ui::revealOrSay("Show in File Manager", romPath);
    if (tile.notOnThisPc && ImGui::MenuItem("Download From ROMM")) romm::download(tile.id, false);
    ImGui::Separator();
    if (ImGui::MenuItem("Remove from Library", nullptr, false, removalAllowed)) {
        const std::string gameId = tile.id;
        ui::showAction("Remove from Library", removeFromLibraryBody(tile.title), "Remove",
                       [gameId]() QN_REQUIRES(uiThread) { removeFromLibrary(gameId); }, true);
    }
}

// Badges down the cover's right edge; returns the y below the last one.
float drawBadge(ImDrawList* drawList, const char* text, ImU32 colour, float right, float y) QN_REQUIRES(uiThread) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 min(right - size.x - ui::scale(8.0f), y);
    const ImVec2 max(right, y + size.y + ui::scale(4.0f));
    drawList->AddRectFilled(min, max, colour, ui::scale(4.0f));
    drawList->AddText(ImVec2(min.x + ui::scale(4.0f), min.y + ui::scale(2.0f)), kWhite, text);
    return max.y + ui::scale(3.0f);
}

void drawInstallMark(ImDrawList* drawList, ImVec2 coverMin, bool installed) QN_REQUIRES(uiThread) {
    const float r = ui::scale(10.0f);
    const ImVec2 c(coverMin.x + ui::scale(6.0f) + r, coverMin.y + ui::scale(6.0f) + r);
    drawList->AddCircleFilled(c, r + 1.5f, kWhite);
    drawList->AddCircleFilled(c, r, installed ? kInstalled : kNotInstalled);
    const float d = 0.45f * r;
    const float thickness = ui::scale(2.2f);
    if (installed) {
        const ImVec2 tick[] = {ImVec2(c.x - d, c.y), ImVec2(c.x - 0.25f * d, c.y + 0.7f * d),
                               ImVec2(c.x + d, c.y - 0.6f * d)};
        drawList->AddPolyline(tick, 3, kWhite, 0, thickness);
    } else {
        drawList->AddLine(ImVec2(c.x - d, c.y - d), ImVec2(c.x + d, c.y + d), kWhite, thickness);
        drawList->AddLine(ImVec2(c.x - d, c.y + d), ImVec2(c.x + d, c.y - d), kWhite, thickness);
    }
}

struct GridMetrics {
    float coverWidth = 0.0f;  // W
    float gap = 0.0f;         // G
    float titleBand = 0.0f;   // T
    float coverArea = 0.0f;   // H
    float rowHeight = 0.0f;   // R
    int columns = 1;
    bool showTitles = true;
};

struct FrameInput {
    bool controllerMode = false;
    bool y = false;
    bool enter = false;  // Enter on the keyboard: the grid plays the selection (it opens no menu)
    bool markUninstalled = false;
    bool serveFocus = false;  // a focus request for the grid waits for tiles of the shown section
    bool searchAbove = false;  // the top bar with Search is drawn above the grid
};

// Where one tile lies: its column's left edge and the drawn cover's box, in screen coordinates.
struct TilePlace {
    size_t index = 0;
    int row = 0;
    int column = 0;
    float x = 0.0f;
    ImVec2 coverMin, coverMax;
};

TilePlace placeTile(const LibraryTile& tile, size_t index, const GridMetrics& m, ImVec2 rowOrigin, int row, int column,
                    float slotAspect) {
    TilePlace place;
    place.index = index;
    place.row = row;
    place.column = column;
    place.x = rowOrigin.x + static_cast<float>(column) * (m.gap + m.coverWidth);
    const float slotHeight = m.coverWidth / slotAspect;
    const ImVec2 drawn = fittedCoverSize(m.coverWidth, slotHeight, coverImageAspect(tile.coverUrl));
    place.coverMin = ImVec2(place.x + (m.coverWidth - drawn.x) * 0.5f, rowOrigin.y + (m.coverArea - drawn.y) * 0.5f);
    place.coverMax = ImVec2(place.coverMin.x + drawn.x, place.coverMin.y + drawn.y);
    return place;
}

// The focused tile's keys beyond ImGui's own moves: the selection follows the focus, Y opens the
// menu, and the grid's edges lead where the help text says, whichever item ImGui's geometry would
// pick: Left from the first column to the sidebar's selected line (as Right from the sidebar comes
// here), Up from the top row to Search.
void followFocusedTile(LibraryState& state, const LibraryTile& tile, const TilePlace& place, const FrameInput& input,
                       bool& openMenu) QN_REQUIRES(uiThread) {
    if (state.selectedGameId != tile.id) {
        selectGame(state, tile.id);
        sounds::play(sounds::Event::GameMove);
    }
    if (input.controllerMode && input.y) openMenu = true;
    const ImGuiDir move = ui::navigationMoveAsked();
    if (move == ImGuiDir_Left && place.column == 0 && !state.sidebarHidden) {
        ui::cancelNavigationMove();
        requestFocus(state, FocusArea::Sidebar);
    } else if (move == ImGuiDir_Up && place.row == 0 && input.searchAbove) {
        ui::cancelNavigationMove();
        requestFocus(state, FocusArea::Top);
    }
}

// The tile's invisible button over the cover and its title, and what the mouse, the keys and a
// focus request do with it; true when its menu is to open. Sets hovered for the drawing.
bool tileButton(const LibraryTile& tile, const TilePlace& place, const GridMetrics& m, const FrameInput& input,
                bool& hovered) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    const bool pressed = ImGui::InvisibleButton("tile", ImVec2(m.coverWidth, m.titleBand + m.coverArea));
    const std::string& target = state.focusRequestGameId.empty() ? state.selectedGameId : state.focusRequestGameId;
    if (input.serveFocus && place.index == focusTargetIndex(state.tiles, target) && ui::restoreNavFocus()) {
        state.focusRequestPending = false;
        state.focusRequestGameId.clear();
    }
    hovered = ImGui::IsItemHovered();
    bool openMenu = false;
    if (pressed) {
        selectGame(state, tile.id);
        if (tile.isRecommendation) {
            activateTile(tile);
        } else if (input.controllerMode && !input.enter) {
            openMenu = true;
        }
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !tile.isRecommendation) activateTile(tile);
    if (ImGui::IsItemFocused()) followFocusedTile(state, tile, place, input, openMenu);
    return openMenu;
}

void drawTileMenu(const LibraryTile& tile, bool openMenu, bool removalAllowed) QN_REQUIRES(uiThread) {
    if (openMenu) ImGui::OpenPopup("tilectx");
    if (!ImGui::BeginPopupContextItem("tilectx")) return;
    selectGame(libraryState(), tile.id);
    if (tile.isRecommendation) {
        drawRecommendationMenu(tile);
    } else {
        drawGameMenu(tile, removalAllowed);
    }
    ImGui::EndPopup();
}

// The cover (gray on a drive that is not connected), and its outline: selected, focused or hovered.
void drawTileCover(const LibraryTile& tile, const TilePlace& place, const GridMetrics& m, bool hovered,
                   bool focused) QN_REQUIRES(uiThread) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const std::string drive = missingDrive(tile.romPath);
    // With names under the covers a placeholder shows none of its own: the title shows once.
    drawCover(drawList, tile.coverUrl, place.coverMin, place.coverMax, m.showTitles ? std::string() : tile.title,
              ui::scale(8.0f), !drive.empty(), true);
    if (hovered && !drive.empty()) ImGui::SetTooltip("On drive %s, which isn't connected. Plug it in to play.", drive.c_str());

    const ImVec2 outlineMin(place.coverMin.x - 2.0f, place.coverMin.y - 2.0f);
    const ImVec2 outlineMax(place.coverMax.x + 2.0f, place.coverMax.y + 2.0f);
    if (libraryState().selectedGameId == tile.id) {
        drawList->AddRect(outlineMin, outlineMax, kAccent, ui::scale(9.0f), 0, 3.0f);
    } else if (focused) {
        drawList->AddRect(outlineMin, outlineMax, kAccent, ui::scale(9.0f), 0, 2.0f);
    } else if (hovered) {
        drawList->AddRect(outlineMin, outlineMax, kHoverOutline, ui::scale(9.0f), 0, 2.0f);
    }
}

void drawTileBadges(const LibraryTile& tile, const TilePlace& place, const FrameInput& input) QN_REQUIRES(uiThread) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float badgeRight = place.coverMax.x - ui::scale(6.0f);
    float badgeY = place.coverMin.y + ui::scale(6.0f);
    if (tile.isRecommendation) badgeY = drawBadge(drawList, "Recommended", kRecommendedBadge, badgeRight, badgeY);
    if (tile.notOnThisPc) badgeY = drawBadge(drawList, "ROMM", kRommBadge, badgeRight, badgeY);
    if (!tile.storeName.empty()) {
        if (!tile.notInstalled || input.markUninstalled) drawInstallMark(drawList, place.coverMin, !tile.notInstalled);
        drawBadge(drawList, tile.storeName.c_str(), kStoreBadge, badgeRight, badgeY);
    }
}

// The hovered cover's round play button; a click inside it plays the tile.
void drawPlayButton(const LibraryTile& tile, const TilePlace& place) QN_REQUIRES(uiThread) {
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float radius = ui::scale(kPlayButtonRadius);
    const ImVec2 c((place.coverMin.x + place.coverMax.x) * 0.5f, (place.coverMin.y + place.coverMax.y) * 0.5f);
    drawList->AddCircleFilled(c, radius, kPlayDisc);
    drawList->AddTriangleFilled(ImVec2(c.x - 0.35f * radius, c.y - 0.5f * radius), ImVec2(c.x + 0.55f * radius, c.y),
                                ImVec2(c.x - 0.35f * radius, c.y + 0.5f * radius), kWhite);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) {
        const ImVec2 mouse = ImGui::GetMousePos();
        const float dx = mouse.x - c.x, dy = mouse.y - c.y;
        if (dx * dx + dy * dy < radius * radius) activateTile(tile);
    }
}

// The title under the cover, at most two lines of the band.
// At most two lines under the cover; a title that goes on ends the second with an ellipsis.
void drawTileTitle(const LibraryTile& tile, const TilePlace& place, const GridMetrics& m) QN_REQUIRES(uiThread) {
    const ImVec4 clip(place.x, place.coverMax.y, place.x + m.coverWidth, place.coverMax.y + m.titleBand);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float line = ImGui::GetTextLineHeight();
    float y = place.coverMax.y + ui::scale(4.0f);
    for (const std::string& text : ui::wrappedLines(tile.title, m.coverWidth, 2)) {
        draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(place.x, y), ImGui::GetColorU32(ImGuiCol_Text),
                      text.c_str(), nullptr, 0.0f, &clip);
        y += line;
    }
}

void drawTile(const LibraryTile& tile, const TilePlace& place, const GridMetrics& m, ImVec2 rowOrigin,
              const FrameInput& input, bool removalAllowed) QN_REQUIRES(uiThread) {
    ImGui::SetCursorScreenPos(ImVec2(place.x, rowOrigin.y));
    ImGui::PushID(tile.id.c_str());
    bool hovered = false;
    const bool openMenu = tileButton(tile, place, m, input, hovered);
    const bool focused = ImGui::IsItemFocused();
    drawTileMenu(tile, openMenu, removalAllowed);
    drawTileCover(tile, place, m, hovered, focused);
    drawTileBadges(tile, place, input);
    if (hovered) drawPlayButton(tile, place);
    if (m.showTitles) drawTileTitle(tile, place, m);
    ImGui::PopID();
}

// An empty section says what fills it. A focus request for its covers goes where the focus can
// be seen instead: the sidebar's selected line, or Search while the sidebar is hidden.
void drawEmptyGrid(LibraryState& state, bool focusAsked) QN_REQUIRES(uiThread) {
    if (focusAsked) {
        requestFocus(state, state.sidebarHidden ? FocusArea::Top : FocusArea::Sidebar);
        state.focusRequestGameId.clear();
    }
    ImGui::Spacing();
    ui::textDisabledWrapped(emptySectionText(
        {state.section, state.libraryEmpty, state.searchText, state.severalFoldersOnly}));
}

GridMetrics gridMetrics(LibraryState& state) QN_REQUIRES(uiThread) {
    GridMetrics m;
    m.coverWidth = ui::scale(static_cast<float>(ui::coverWidth()));
    m.gap = ui::scale(14.0f);
    m.showTitles = Settings::instance().getBool("Library.ShowsTitles", true);
    m.titleBand = m.showTitles ? 2.0f * ImGui::GetTextLineHeight() + ui::scale(6.0f) : 0.0f;
    m.coverArea = m.coverWidth / settledAspects(state).smallestSlotAspect;
    m.rowHeight = m.gap + m.titleBand + m.coverArea;
    m.columns = gridColumns(ImGui::GetContentRegionAvail().x, m.coverWidth, m.gap);
    return m;
}

// The one-shot scroll request, and the row of a focus request's tile brought into view.
void scrollForRequests(LibraryState& state, const GridMetrics& m, bool serveFocus) QN_REQUIRES(uiThread) {
    const std::vector<LibraryTile>& tiles = state.tiles;
    if (!state.scrollToGameId.empty()) {
        for (size_t i = 0; i < tiles.size(); ++i) {
            if (tiles[i].id != state.scrollToGameId) continue;
            ImGui::SetScrollY(static_cast<float>(static_cast<int>(i) / m.columns) * m.rowHeight);
            break;
        }
        state.scrollToGameId.clear();
    }
    if (serveFocus) {
        const std::string& target = state.focusRequestGameId.empty() ? state.selectedGameId : state.focusRequestGameId;
        const float top = static_cast<float>(static_cast<int>(focusTargetIndex(tiles, target)) / m.columns) * m.rowHeight;
        const float scroll = ImGui::GetScrollY();
        if (scroll > top || top + m.rowHeight > scroll + ImGui::GetWindowHeight()) ImGui::SetScrollY(top);
    }
}

}  // namespace

int gridColumns(float availableWidth, float coverWidth, float gap) {
    const float fit = (availableWidth + gap) / (gap + coverWidth);
    return std::max(1, static_cast<int>(fit));
}

int gridRows(int tileCount, int columns) {
    return (columns - 1 + tileCount) / columns;
}

float groupMedianAspect(const std::vector<float>& sortedAspects, size_t covers) {
    if (sortedAspects.empty() || sortedAspects.size() < std::min<size_t>(covers, 3)) return 0.0f;
    return sortedAspects[sortedAspects.size() / 2];
}

std::map<std::string, float> groupCoverAspects(const std::vector<LibraryTile>& tiles, const std::vector<float>& aspects) {
    std::map<std::string, size_t> counts;
    std::map<std::string, std::vector<float>> collected;
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].coverUrl.empty()) continue;
        ++counts[tiles[i].emulatorKey];
        if (i < aspects.size() && aspects[i] > 0.0f) collected[tiles[i].emulatorKey].push_back(aspects[i]);
    }
    std::map<std::string, float> result;
    for (auto& [group, values] : collected) {
        std::sort(values.begin(), values.end());
        if (const float aspect = groupMedianAspect(values, counts[group]); aspect > 0.0f) result[group] = aspect;
    }
    return result;
}

ImVec2 fittedCoverSize(float width, float height, float imageAspect) {
    if (imageAspect > 0.0f && height > 0.0f && imageAspect > width / height) {
        return ImVec2(width, width / imageAspect);
    }
    if (imageAspect > 0.0f) return ImVec2(imageAspect * height, height);
    return ImVec2(width, height);
}

size_t focusTargetIndex(const std::vector<LibraryTile>& tiles, const std::string& target) {
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i].id == target) return i;
    }
    return 0;
}

bool canRevealGamePath(const std::string& romPath) {
    return !romPath.empty() && !startsWith(romPath, "/ROMM/") && romPath.find("://") == std::string::npos;
}

std::string removeFromLibraryBody(const std::string& title) {
    return "Remove \u201C" + title +
           "\u201D? The file stays on disk, and Scan Paths skips it until you allow it again in Manage Blocked List.";
}

float coverImageAspect(const std::string& key) {
    return key.empty() ? 0.0f : images::aspect(key);
}

PlaceholderTitleBand placeholderTitleBand(float boxTop, float boxBottom, float textHeight, bool titleOnTop,
                                          float inset, float playRadius) {
    if (!titleOnTop) return {boxTop + ((boxBottom - boxTop) - textHeight) * 0.5f, boxBottom};
    // Above the play button at the centre, whatever the text's length.
    const float centre = (boxTop + boxBottom) * 0.5f;
    return {boxTop + inset, std::max(boxTop + inset, centre - playRadius - inset)};
}

void drawCover(ImDrawList* drawList, const std::string& key, ImVec2 min, ImVec2 max, const std::string& title,
               float rounding, bool gray, bool titleOnTop) QN_REQUIRES(uiThread) {
    if (!key.empty()) {
        const images::Lookup texture = images::request(gray ? "gray:" + key : key);
        if (texture.texture != nullptr && texture.width >= 1 && texture.height >= 1) {
            const float box = (max.x - min.x) / std::max(1.0f, max.y - min.y);
            const float image = static_cast<float>(texture.width) / static_cast<float>(texture.height);
            ImVec2 uv0(0.0f, 0.0f), uv1(1.0f, 1.0f);
            if (image > box) {
                const float u = box / image;
                uv0.x = (1.0f - u) * 0.5f;
                uv1.x = uv0.x + u;
            } else {
                const float v = image / box;
                uv0.y = (1.0f - v) * 0.5f;
                uv1.y = uv0.y + v;
            }
            drawList->AddImageRounded(texture.texture, min, max, uv0, uv1, kWhite, rounding);
            return;
        }
    }
    drawList->AddRectFilled(min, max, kPlaceholder, rounding);
    if (title.empty()) return;
    const float inset = ui::scale(6.0f);
    const float wrap = (max.x - min.x) - ui::scale(12.0f);
    const ImVec2 textSize = ImGui::CalcTextSize(title.c_str(), nullptr, false, wrap);
    const PlaceholderTitleBand band =
        placeholderTitleBand(min.y, max.y, textSize.y, titleOnTop, inset, ui::scale(kPlayButtonRadius));
    const ImVec4 clip(min.x + inset, min.y, max.x - inset, band.clipBottom);
    drawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + inset, band.top), kPlaceholderTitle,
                      title.c_str(), nullptr, wrap, &clip);
}

void drawGrid(bool removalAllowed) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    const std::vector<LibraryTile>& tiles = state.tiles;
    // Tiles of another section (a section picked this frame) are rebuilt before the focus goes in.
    const bool tilesCurrent = !state.tilesSignature.empty();
    const bool focusAsked = state.focusRequestPending && state.focusRequestArea == static_cast<int>(FocusArea::Content);
    if (tiles.empty()) {
        // While a job holds the library the tiles may be old (a scan adding games, the library
        // still loading): the tab says it is updating, and the section is not called empty.
        if (removalAllowed) drawEmptyGrid(state, focusAsked && tilesCurrent);
        return;
    }

    const GridMetrics m = gridMetrics(state);
    CoverAspects& aspects = state.caches.coverAspects;
    const int tileCount = static_cast<int>(tiles.size());
    FrameInput input;
    input.controllerMode = ui::windowState().controllerMode;
    input.y = input.controllerMode && readLibraryPad().y;
    input.enter = ui::enterPressed();
    input.serveFocus = focusAsked && tilesCurrent;
    input.markUninstalled = storefronts::markUninstalled();
    input.searchAbove = state.section != Section::Discover;
    scrollForRequests(state, m, input.serveFocus);

    // Rows are exactly one row height apart, so the clipper's arithmetic and the scroll requests agree.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGuiListClipper clipper;
    clipper.Begin(gridRows(tileCount, m.columns), m.rowHeight);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            for (int column = 0; column < m.columns; ++column) {
                const int index = row * m.columns + column;
                if (index >= tileCount) break;
                const size_t i = static_cast<size_t>(index);
                askAspect(aspects, tiles, i);  // a drawn cover counts towards its group from the next frame
                const TilePlace place = placeTile(tiles[i], i, m, origin, row, column, slotAspect(aspects, i, tiles));
                drawTile(tiles[i], place, m, origin, input, removalAllowed);
            }
            ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + m.rowHeight));
            ImGui::Dummy(ImVec2(1.0f, 0.0f));
        }
    }
    clipper.End();
    ImGui::PopStyleVar();

    // Enter plays only when the keys of this frame came to the grid: the Enter that brought the
    // focus here from the sidebar, or that chose a menu item and gave the focus back to the grid,
    // does not also start a game.
    if (!state.selectedGameId.empty() && input.enter && ui::keysReachCurrentWindow() && !ImGui::GetIO().WantTextInput) {
        playGame(state.selectedGameId);
    }
}

}  // namespace qn
