/*
 * Draws the window in which the user settles ambiguous ScreenScraper matches one by one. Each
 * frame takes a fresh copy of the queue, compares its length with the last frame's to decide
 * whether to open, brings the index into range and draws that choice. Picking a card or declining
 * them all resolves the choice in the covers module, while skipping only moves the index. The
 * caller's state carries the window from frame to frame.
 */
#include "covers/ui/console_chooser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/chosen_covers.h"
#include "covers/console_choices.h"
#include "covers/ui/cover_cards.h"
#include "covers/ui/cover_search_window.h"
#include "foundation/contracts.h"

namespace qn {
namespace {

// Here `position` counts from 1, for the text only. The last SameLine leaves the row open, so that
// the caller's "Close" button lands beside "Skip".
void drawChoice(ConsoleChooserState& state, const covers::ConsoleChoice& choice, size_t position, size_t count)
    QN_REQUIRES(uiThread) {
    ImGui::Text("%zu of %zu", position, count);
    ImFont* heading = ui::windowState().headingFont;
    // The heading font may be absent. Push and pop test the same pointer, which keeps ImGui's font
    // stack balanced.
    if (heading != nullptr) ImGui::PushFont(heading);
    ui::textWrapped(choice.title);
    if (heading != nullptr) ImGui::PopFont();
    ui::textWrapped("ScreenScraper found multiple consoles for \u201C" + choice.query +
                    "\u201D. Pick the one that matches your ROM.");

    std::vector<CoverCard> cards;
    cards.reserve(choice.candidates.size());
    for (const covers::Match& candidate : choice.candidates) {
        cards.push_back({candidate.imageUrl, !candidate.imageUrl.empty(), candidate.title, candidate.platform});
    }
    // Room below for the row of buttons.
    ImGui::BeginChild("cands", ImVec2(0.0f, -1.3f * ImGui::GetFrameHeightWithSpacing()), false,
                      ImGuiWindowFlags_NavFlattened);
    const std::optional<size_t> picked =
        drawCoverCards(cards, {ui::scale(130.0f), ui::scale(180.0f), ui::scale(12.0f)}, "This one");
    ImGui::EndChild();
    // Cards were added in the order of the candidates, so the picked card's index is also the
    // candidate's.
    if (picked) covers::resolveConsoleChoice(choice.gameId, choice.candidates[*picked]);

    if (ImGui::Button("None of these \u2014 skip")) covers::resolveConsoleChoice(choice.gameId, std::nullopt);
    ImGui::SameLine();
    // The choice stays queued while the user searches by hand.
    if (ImGui::Button("Search manually...")) openCoverSearch(choice.gameId);
    ImGui::SameLine();
    if (ImGui::Button("Skip")) skipConsoleChoice(state, count);
    ImGui::SameLine();
}

}  // namespace

// Storing the length when it falls matters as well: after 3, 1, 2 the last step counts as growth
// and opens the window, which a remembered 3 would prevent.
void noteConsoleChoiceCount(ConsoleChooserState& state, size_t count) {
    if (count > state.seenCount) state.open = true;
    state.seenCount = count;
}

size_t shownConsoleChoice(ConsoleChooserState& state, size_t count) {
    if (state.index >= count) state.index = 0;
    return state.index;
}

void skipConsoleChoice(ConsoleChooserState& state, size_t count) {
    // With 3 choices the index goes 0, 1, 2, 0. An empty queue is handled apart because a
    // remainder by zero is undefined.
    state.index = count == 0 ? 0 : (state.index + 1) % count;
}

void drawConsoleChooser(ConsoleChooserState& state) QN_REQUIRES(uiThread) {
    // A copy of its own, so the choice being drawn stays valid while a button resolves it.
    const std::vector<covers::ConsoleChoice> choices = covers::pendingConsoleChoices();
    const size_t count = choices.size();
    noteConsoleChoiceCount(state, count);
    if (!state.open) {
        // Makes the next opening count as a new appearance, which has to wait for an open message
        // again.
        state.shown = false;
        return;
    }
    // Coming up by itself while a message is open, it waits until the message is answered: a window
    // that appears takes the focus, which would drop the press of the message's button that may be
    // under way, and with it the user's click.
    if (!state.shown && ImGui::GetTopMostPopupModal() != nullptr) return;
    state.shown = true;
    ImGui::SetNextWindowSize(ImVec2(ui::scale(760.0f), ui::scale(560.0f)), ImGuiCond_FirstUseEver);
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Choose the console", &state.open)) {
        if (count == 0) {
            ui::textDisabledWrapped("All ambiguous ScreenScraper matches have been handled.");
        } else {
            const size_t index = shownConsoleChoice(state, count);
            drawChoice(state, choices[index], index + 1, count);
        }
        if (ImGui::Button("Close") || ui::cancelPressedInWindow()) state.open = false;
    }
    // ImGui wants End after every Begin, even when Begin returns false for a collapsed window.
    ImGui::End();
}

}  // namespace qn
