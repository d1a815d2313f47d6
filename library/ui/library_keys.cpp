/*
 * Turns one frame of controller and keyboard input into changes of the Library tab's state.
 * handleLibraryInput gathers the frame, turns the window's one-time focus flags into focus
 * requests and passes the frame to applyLibraryInput, which changes the state and returns what is
 * left to do: sounds, focus on the tab bar, a game to start. Those effects are carried out
 * afterwards, so the key rules can run without ImGui. Focus is mostly asked for rather than set,
 * and takeContentFocus serves such a request once the page's window is being drawn.
 */
#include "library/ui/library_keys.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/ui/cover_size.h"
#include "app/ui/imgui_compat.h"
#include "app/ui/input_mode.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/settings.h"
#include "library/ui/library_pad.h"
#include "library/ui/library_state.h"
#include "library/ui/play.h"

namespace qn {
namespace {

// The state record keeps its areas as plain ints, so the comparisons below use these.
constexpr int kSidebar = static_cast<int>(FocusArea::Sidebar);
constexpr int kContent = static_cast<int>(FocusArea::Content);
constexpr int kDetails = static_cast<int>(FocusArea::Details);
constexpr int kTop = static_cast<int>(FocusArea::Top);

// The focus cycle's areas are numbers.
void requestFocus(LibraryState& state, int area) { qn::requestFocus(state, static_cast<FocusArea>(area)); }

// Sidebar (when shown), grid or page, details panel (when open in a game section), tab bar.
std::vector<int> focusCycle(const LibraryState& state, bool gameSection) {
    // The order here is the order in which LT and RT walk. Content and top bar are always in it,
    // so the cycle has at least two entries.
    std::vector<int> cycle;
    if (!state.sidebarHidden) cycle.push_back(kSidebar);
    cycle.push_back(kContent);
    if (gameSection && !state.detailsGameId.empty()) cycle.push_back(kDetails);
    cycle.push_back(kTop);
    return cycle;
}

void cycleFocus(LibraryState& state, bool gameSection, int step, LibraryInputEffects& effects) {
    const std::vector<int> cycle = focusCycle(state, gameSection);
    const int n = static_cast<int>(cycle.size());
    const auto at = std::find(cycle.begin(), cycle.end(), state.focusArea);
    // An area missing from the cycle, such as a details panel that has closed, counts as position
    // 1, which is the content while the sidebar shows.
    const int p = at == cycle.end() ? 1 : static_cast<int>(at - cycle.begin());
    // The remainder of a negative number is negative in C++, hence the added n: from position 0 of
    // 4 with step -1 it gives -1, then 3, the last entry.
    const int target = cycle[static_cast<size_t>(((p + step) % n + n) % n)];
    // The tab bar belongs to the main window, so its focus goes out as an effect instead of a
    // request in the state.
    if (target == kTop) {
        effects.navFocusPending = true;
    } else {
        requestFocus(state, target);
    }
    effects.sounds.push_back(sounds::Event::Switch);
}

// Goes back one level at a time: from any other area to the content, then in a game section it
// closes the details, and on a page it leaves for the sidebar, or for the tab bar when the sidebar
// is hidden.
void backOut(LibraryState& state, bool gameSection, LibraryInputEffects& effects) {
    if (state.focusArea != kContent) {
        requestFocus(state, kContent);
        effects.sounds.push_back(sounds::Event::Back);
        return;
    }
    if (gameSection) {
        // ImGui takes B and Escape as leaving the grid's child window, which would leave the focus
        // on no item at all: the covers keep it.
        requestFocus(state, kContent);
        // With no details open nothing was left, so there is no sound, but the focus request above
        // still stands.
        if (state.detailsGameId.empty()) return;
        state.detailsGameId.clear();
        effects.sounds.push_back(sounds::Event::Back);
        return;
    }
    if (state.sidebarHidden) {
        effects.navFocusPending = true;
    } else {
        requestFocus(state, kSidebar);
    }
    effects.sounds.push_back(sounds::Event::Back);
}

void resizeCoversWithStick(LibraryState& state, const LibraryInputFrame& frame) {
    const float v = frame.pad.rightStick;
    // The stick must be pushed more than halfway, and steps come more than 0.12 seconds apart, so
    // the speed does not follow the frame rate: about eight steps of 10 a second at most.
    if (std::fabs(v) <= 0.5f || frame.now - state.lastStickResizeAt <= 0.12) return;
    state.lastStickResizeAt = frame.now;
    ui::setCoverWidth(ui::coverWidth() + (v > 0.0f ? 10.0 : -10.0));
}

}  // namespace

std::optional<sounds::Event> stepSelection(LibraryState& state, int step) {
    if (state.tiles.empty()) return std::nullopt;
    const auto at = std::find_if(state.tiles.begin(), state.tiles.end(),
                                 [&](const LibraryTile& t) { return t.id == state.selectedGameId; });
    // When the selected game is not among the tiles, either direction lands on the first one.
    size_t index = 0;
    sounds::Event sound = sounds::Event::GameMove;
    if (at != state.tiles.end()) {
        const long i = at - state.tiles.begin();
        const long last = static_cast<long>(state.tiles.size()) - 1;
        // The ends do not wrap: stepping by -1 from tile 0 gives -1, is clamped to 0, and the
        // unchanged index turns the sound into Edge.
        index = static_cast<size_t>(std::clamp(i + step, 0L, last));
        if (static_cast<long>(index) == i) sound = sounds::Event::Edge;
    }
    selectGame(state, state.tiles[index].id);
    // With the focus on the covers it has to move along to the new tile; from elsewhere it stays
    // where it is and the grid is only asked to scroll.
    if (state.focusArea == kContent) {
        requestFocus(state, kContent);
        state.focusRequestGameId = state.selectedGameId;
    } else {
        state.scrollToGameId = state.selectedGameId;
    }
    return sound;
}

std::optional<sounds::Event> navigationSound(LibraryState& state, bool gameSection, const LibraryInputFrame& frame) {
    std::optional<sounds::Event> sound;
    // A key is judged two frames after its press, when ImGui has had time to move the focus:
    // pressed in frame 10, it waits in 11 and is compared in 12. A navKeyFrame of 0 means that no
    // key is waiting.
    if (state.navKeyFrame != 0 && state.navKeyFrame + 1 < frame.frameCount) {
        if (frame.navId == state.navKeyId) {
            sound = sounds::Event::Edge;  // the focus did not move
        } else if (state.focusArea == kSidebar) {
            sound = sounds::Event::Move;  // the grid plays its own sound when the selection moves
        }
        state.navKeyFrame = 0;
    }
    const bool tracking = state.focusArea == kSidebar || (state.focusArea == kContent && gameSection);
    // While a text field takes the keyboard the arrows move its caret, so they are not followed. A
    // new press replaces one still waiting, and the wait starts again.
    if (tracking && frame.navId != 0 && !frame.wantTextInput && frame.navKeyPressed) {
        state.navKeyId = frame.navId;
        state.navKeyFrame = frame.frameCount;
    }
    return sound;
}

LibraryInputEffects applyLibraryInput(LibraryState& state, const LibraryInputFrame& frame) {
    LibraryInputEffects effects;
    // Comes before the check below, so that the area is kept up to date even while a popup blocks
    // navigation.
    if (frame.mainWindowFocused) state.focusArea = kTop;
    if (!frame.navigationAllowed) return effects;
    const bool gameSection = isGameSection(state.section);
    if (const auto sound = navigationSound(state, gameSection, frame)) effects.sounds.push_back(*sound);

    // LT wins when both are pressed in the same frame.
    if (frame.pad.lt) {
        cycleFocus(state, gameSection, -1, effects);
    } else if (frame.pad.rt) {
        cycleFocus(state, gameSection, +1, effects);
    }
    if (frame.pad.b) backOut(state, gameSection, effects);
    if (frame.pad.l3) {
        state.sidebarHidden = !state.sidebarHidden;
        // The focus must not stay in a sidebar that is no longer drawn.
        if (state.sidebarHidden && state.focusArea == kSidebar) requestFocus(state, kContent);
    }
    // Pages have no covers to step through, open, start or resize, so the rest is for game
    // sections.
    if (!gameSection) return effects;

    if (frame.pad.lb) {
        if (const auto sound = stepSelection(state, -1)) effects.sounds.push_back(*sound);
    }
    if (frame.pad.rb) {
        if (const auto sound = stepSelection(state, +1)) effects.sounds.push_back(*sound);
    }
    // The button toggles the details: it closes an open panel, otherwise opens it on the selected
    // game, and does nothing without a selection. The focus moves only if it was in the panel that
    // closes.
    if (frame.pad.backTapped) {
        if (!state.detailsGameId.empty()) {
            state.detailsGameId.clear();
            if (state.focusArea == kDetails) requestFocus(state, kContent);
            effects.sounds.push_back(sounds::Event::Back);
        } else if (!state.selectedGameId.empty()) {
            state.detailsGameId = state.selectedGameId;
            effects.sounds.push_back(sounds::Event::Select);
        }
    }
    if (frame.pad.startTapped && !state.selectedGameId.empty()) effects.playGameId = state.selectedGameId;
    resizeCoversWithStick(state, frame);
    return effects;
}

namespace {

// The navigation part of the frame, read from ImGui.
void readNavigation(LibraryInputFrame& frame) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    frame.navId = g.NavId;
    frame.frameCount = ImGui::GetFrameCount();
    frame.wantTextInput = ImGui::GetIO().WantTextInput;
    frame.navKeyPressed = navigationKeyPressed();
}

}  // namespace

void handleLibraryInput() QN_REQUIRES(uiThread) {
    ui::WindowState& window = ui::windowState();
    LibraryInputFrame frame;
    frame.mainWindowFocused = window.mainWindowFocused;
    frame.navigationAllowed = input::navigationAllowed();
    frame.pad = readLibraryPad();
    frame.now = nowSeconds();
    readNavigation(frame);

    LibraryState& state = libraryState();
    if (window.focusTabBody) {
        // A on the Library tab's header: into the tab, onto the covers (or the page).
        window.focusTabBody = false;
        requestFocus(state, kContent);
    }
    if (window.focusPageStart) {
        // Down from the header: the page's first control, Search above the covers.
        window.focusPageStart = false;
        // Game sections other than Discover start in the top bar; Discover and the pages have
        // their first control in the content.
        requestFocus(state, isGameSection(state.section) && state.section != Section::Discover ? kTop : kContent);
    }
    const LibraryInputEffects effects = applyLibraryInput(state, frame);
    for (const sounds::Event sound : effects.sounds) sounds::play(sound);
    // Only ever raised here, so a request that another part of the window has already made is not
    // lost.
    if (effects.navFocusPending) window.navFocusPending = true;
    if (!effects.playGameId.empty()) playGame(effects.playGameId);
}

void takeContentFocus() QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    // Under a message the request waits: focusing the page would close the message.
    if (!state.focusRequestPending || state.focusRequestArea != kContent || ui::coveredByModal()) return;
    // Cleared only once the request is served, so one held back by a message is taken up in a
    // later frame.
    state.focusRequestPending = false;
    // The current window is the page's child, so this must run between its Begin and End. Passing
    // true makes ImGui choose the starting item anew even if the window remembers one, and the
    // cursor is switched on so that the focus can be seen.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::FocusWindow(window);
    ImGui::NavInitWindow(window, true);
    compat::SetNavCursorVisible(true);
}

}  // namespace qn
