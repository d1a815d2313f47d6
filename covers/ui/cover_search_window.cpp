/*
 * Lets the user search the cover providers for one game and apply a result. openCoverSearch fills
 * a fresh state from the library and starts a search; runCoverSearch copies the inputs into a job,
 * and the outcome is posted back to the UI thread, where acceptCoverSearchOutcome stores it for
 * the next frame to draw. All of this shares the single state from coverSearchState, which only
 * the UI thread may touch. Searches are numbered, so a late outcome can't replace that of a newer
 * search.
 */
#include "covers/ui/cover_search_window.h"

#include <imgui.h>

#include <mutex>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/chosen_covers.h"
#include "covers/cover_jobs.h"
#include "covers/cover_search.h"
#include "covers/provider_records.h"
#include "covers/ui/cover_cards.h"
#include "emulators/catalog_match.h"
#include "emulators/systems.h"
#include "foundation/contracts.h"
#include "foundation/metadata_settings.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_queries.h"

namespace qn {
namespace {

const char* const kNothingFound = "No covers found. Try a shorter title or another platform.";

// The outcome of one search; runs on its job with copies of the inputs.
struct SearchJob {
    int32_t searchNumber = 0;
    std::string query;
    std::optional<int32_t> systemId;
    std::vector<std::string> platformSlugs;
    std::string steamAppId;
    std::string region;

    CoverSearchOutcome run() const {
        CoverSearchOutcome outcome;
        outcome.searchNumber = searchNumber;
        // Kept apart from an empty result list, so that nothingFoundText can tell a missing setup
        // from a search without matches.
        outcome.noProvider = covers::configuredProviders().empty();
        covers::Reach reach;
        outcome.results =
            covers::searchCovers(query, systemId, platformSlugs, steamAppId, region, outcome.notes, reach);
        outcome.unreachable = reach.nothingReached();
        return outcome;
    }
};

void drawPlatformCombo(CoverSearchState& state) QN_REQUIRES(uiThread) {
    ImGui::SetNextItemWidth(ui::scale(220.0f));
    // System id 0 stands for any platform in the window; runCoverSearch turns it into an empty
    // optional for the job.
    const std::string preview = state.systemId == 0 ? "Any platform" : systems::displayName(state.systemId);
    if (!ImGui::BeginCombo("##platform", preview.c_str())) return;
    if (ImGui::Selectable("Any platform", state.systemId == 0)) state.systemId = 0;
    for (const auto& [id, name] : systems::sortedList()) {
        // ImGui hides what follows ## but counts it in the ID, so two systems with the same name
        // stay separate entries.
        const std::string label = name + "##" + std::to_string(id);
        if (ImGui::Selectable(label.c_str(), id == state.systemId)) state.systemId = id;
    }
    ImGui::EndCombo();
}

void drawRegionCombo(CoverSearchState& state) QN_REQUIRES(uiThread) {
    ImGui::SetNextItemWidth(ui::scale(140.0f));
    const std::string preview = state.region.empty() ? "Default region" : metadata::regionDisplayName(state.region);
    if (!ImGui::BeginCombo("##region", preview.c_str())) return;
    if (ImGui::Selectable("Default region", state.region.empty())) state.region.clear();
    for (const metadata::Region& row : metadata::regionTable()) {
        if (ImGui::Selectable(row.displayName.c_str(), state.region == row.code)) state.region = row.code;
    }
    ImGui::EndCombo();
}

// Gives one card per match in the same order, because the picked card's index is used to look up
// the match. A detail line reads like "screenscraper · Super Nintendo · wor", with empty parts
// left out along with their dots.
std::vector<CoverCard> resultCards(const std::vector<covers::Match>& results) {
    std::vector<CoverCard> cards;
    cards.reserve(results.size());
    for (const covers::Match& match : results) {
        std::string detail = match.source;
        if (!match.platform.empty()) detail += " \u00B7 " + match.platform;
        if (!match.region.empty()) detail += " \u00B7 " + match.region;
        cards.push_back({match.imageUrl, true, match.title, std::move(detail)});
    }
    return cards;
}

// Draws the search row, then the notes, the status and the cards. A search started here clears the
// results before the cards are drawn, so a picked index always belongs to the list as it stands in
// this frame.
void drawWindowBody(CoverSearchState& state) QN_REQUIRES(uiThread) {
    const bool enter = ui::searchField("##coverquery", "Title search", &state.query, ui::scale(300.0f),
                                       ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    drawPlatformCombo(state);
    ImGui::SameLine();
    drawRegionCombo(state);
    ImGui::SameLine();
    // Uses the query as edited in this frame, since the field above has already written to it.
    ImGui::BeginDisabled(state.searching || trim(state.query).empty());
    const bool pressed = ui::accentButton("Search");
    ImGui::EndDisabled();
    // Enter searches whatever the query, so an empty one shows plainly that it finds nothing.
    if (pressed || (enter && !state.searching)) runCoverSearch(state);
    ImGui::Checkbox("Also rename the game to the chosen result's title", &state.renameToTitle);
    for (const std::string& note : state.notes) ui::textDisabledWrapped(note);
    if (state.searching) {
        ImGui::TextUnformatted("Searching...");
    } else if (state.results.empty() && state.searchNumber > 0) {
        ui::textDisabledWrapped(nothingFoundText(state));
    }

    // Leaves one row below the scrolling results, so the Close button stays in view however many
    // cards there are.
    const float height = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing();
    // NavFlattened lets keyboard and pad navigation move between the cards and the controls around
    // them as if they were one window.
    ImGui::BeginChild("results", ImVec2(0.0f, height), false, ImGuiWindowFlags_NavFlattened);
    const std::optional<size_t> picked =
        drawCoverCards(resultCards(state.results), {ui::scale(150.0f), ui::scale(210.0f), ui::scale(12.0f)},
                       "Use this cover");
    ImGui::EndChild();
    if (picked) {
        covers::applyChosenCover(state.gameId, state.results[*picked], state.renameToTitle);
        state.open = false;
    }
    if (ImGui::Button("Close")) state.open = false;
}

}  // namespace

// There is one state for the whole program, created on first use. It has no lock; the assertion
// keeps it to the UI thread instead.
CoverSearchState& coverSearchState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static CoverSearchState state;
    return state;
}

void openCoverSearch(const std::string& gameId) QN_REQUIRES(uiThread) {
    CoverSearchState& state = coverSearchState();
    Store& store = Store::instance();
    // A scan can hold the library for seconds; the window opens once it is free.
    if (!store.mutex.try_lock()) {
        state.waitingGameId = gameId;
        return;
    }
    // try_lock has already taken the mutex, so the guard adopts it rather than locking again, and
    // releases it on every return below. The game and emulator pointers are used only while it is
    // held.
    StoreLock lock(store.mutex, std::adopt_lock);
    state.waitingGameId.reset();
    const Game* game = store.findGame(gameId);
    if (game == nullptr) return;

    CoverSearchState fresh;
    // The count goes on across games. If search 4 is still running for the last game, this one
    // becomes 5 and outcome 4 is dropped; starting again from 0 could let an old number match a
    // new search.
    fresh.searchNumber = state.searchNumber;
    fresh.open = true;
    fresh.gameId = gameId;
    const std::string title = game->displayTitle();
    fresh.query = titles::coverSearchQuery(title, titles::displayStem(game->romPath, title));
    const Emulator* emulator = store.findEmulator(game->emulatorIDString);
    fresh.systemId = gameSystemId(*game, emulator).value_or(0);
    if (emulator != nullptr) {
        if (const std::optional<EmulatorPlatform> platform = emulatorPlatform(emulator)) {
            fresh.platformSlugs = platform->platforms;
        }
    }
    // For games from other sources the Steam id stays empty.
    if (storefrontFromKey(game->librarySourceID) == Storefront::Steam) fresh.steamAppId = game->storefrontGameID;
    state = std::move(fresh);
    runCoverSearch(state);
}

// Clears the last results at once, so the window shows no covers that belong to an earlier query.
// The caller's query isn't checked here; a blank one is searched like any other.
void runCoverSearch(CoverSearchState& state) {
    state.searching = true;
    state.results.clear();
    state.notes.clear();
    SearchJob job;
    // Raised before the job is queued, so the state and the job hold the same number and outcomes
    // of earlier searches stop matching from here on.
    job.searchNumber = ++state.searchNumber;
    job.query = state.query;
    if (state.systemId != 0) job.systemId = state.systemId;
    job.platformSlugs = state.platformSlugs;
    job.steamAppId = state.steamAppId;
    job.region = state.region;
    covers::runCoverJob([job] {
        CoverSearchOutcome outcome = job.run();
        // The job's thread must not touch the window's state, so only the finished outcome crosses
        // over, and the state is fetched on the UI thread. The lambda is mutable because it moves
        // its captured outcome out.
        ui::postToMainThread([outcome = std::move(outcome)]() QN_REQUIRES(uiThread) mutable {
            acceptCoverSearchOutcome(coverSearchState(), std::move(outcome));
        });
    });
}

// Looks only at the number, not at whether the window is open: an outcome that arrives after
// closing is still stored, and it doesn't open the window again.
void acceptCoverSearchOutcome(CoverSearchState& state, CoverSearchOutcome outcome) {
    // A newer search is running and clears searching itself.
    if (outcome.searchNumber != state.searchNumber) return;
    state.results = std::move(outcome.results);
    state.notes = std::move(outcome.notes);
    state.noProvider = outcome.noProvider;
    state.unreachable = outcome.unreachable;
    state.searching = false;
}

// Checks the causes from the most specific to the least. A missing provider is named only when
// there is a query, since a blank one would find nothing in any case.
std::string nothingFoundText(const CoverSearchState& state) {
    if (state.noProvider && !trim(state.query).empty()) {
        return "No covers found: no cover provider is set up. Add " + covers::credentialsText() +
               " under Settings > Cover Art and Metadata.";
    }
    if (state.unreachable) {
        return "No covers found: no cover provider could be reached. Check the network connection and search again.";
    }
    return kNothingFound;
}

void drawCoverSearchWindow() QN_REQUIRES(uiThread) {
    CoverSearchState& state = coverSearchState();
    if (state.waitingGameId) openCoverSearch(*state.waitingGameId);
    if (!state.open) return;
    // FirstUseEver applies the size and position only when ImGui has none stored for this window,
    // so the user's own placement is kept. The pivot of 0.5 puts the window's middle, not its
    // corner, on the centre.
    ImGui::SetNextWindowSize(ImVec2(ui::scale(860.0f), ui::scale(640.0f)), ImGuiCond_FirstUseEver);
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // Begin returns false when the window is collapsed, and the body is then skipped, but ImGui
    // needs the End call below in both cases. Passing open gives the title bar a close button that
    // clears it.
    if (ImGui::Begin("Search for Covers", &state.open)) {
        drawWindowBody(state);
        if (ui::cancelPressedInWindow()) state.open = false;
    }
    ImGui::End();
}

}  // namespace qn
