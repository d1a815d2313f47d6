/*
 * Keeps a working selection of ticked emulators and a default for one target, and hands it to the
 * links functions when the user confirms. openLinkWindow only records the target; the first drawn
 * frame fills the selection from the target's group, and later frames edit it in the tab state.
 * Nothing in the store changes until submitLink or dissolveTargetGroup runs. An empty linkTargetId
 * means closed, so each way out ends by clearing it. The drawing holds the store lock throughout,
 * because candidates and groups are pointers into the store.
 */
#include "emulators/tab/link_emulators_dialog.h"

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/systems.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/tab_widgets.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/logic/library_jobs.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

void drawCandidates(Store& store, const std::vector<Emulator*>& candidates, const Emulator& target,
                    const std::string& targetGroupId, EmulatorsTabState& state) QN_REQUIRES(store.mutex) {
    for (const Emulator* candidate : candidates) {
        // The target is always part of its own link, so its checkbox is drawn but cannot be
        // unticked.
        const bool isTarget = candidate == &target;
        bool ticked = state.linkSelection.count(candidate->id) > 0;
        // The id after ## is not displayed but keeps the ImGui IDs of emulators with the same name
        // apart.
        const std::string label = candidate->name + "##" + candidate->id;
        ImGui::BeginDisabled(isTarget);
        if (ImGui::Checkbox(label.c_str(), &ticked)) setLinkTicked(state, candidate->id, ticked);
        ImGui::EndDisabled();
        if (!isTarget) {
            const std::string note = otherGroupNote(store, *candidate, targetGroupId);
            if (!note.empty()) {
                ImGui::SameLine();
                ui::textDisabledWrapped(note);
            }
        }
    }
}

void drawDefaultCombo(const std::vector<Emulator*>& candidates, EmulatorsTabState& state) {
    compat::SeparatorText("Default emulator");
    // Stays when no candidate matches linkDefaultId, as with the empty id of a target that has no
    // group yet.
    std::string preview = "Choose...";
    for (const Emulator* candidate : candidates) {
        if (candidate->id == state.linkDefaultId) preview = candidate->name;
    }
    if (ImGui::BeginCombo("Opens games", preview.c_str())) {
        for (const Emulator* candidate : candidates) {
            // Only ticked emulators can be picked, because linkActionEnabled requires the default
            // to be in the selection.
            if (state.linkSelection.count(candidate->id) == 0) continue;
            const std::string label = candidate->name + "##d" + candidate->id;
            const bool selected = state.linkDefaultId == candidate->id;
            if (ImGui::Selectable(label.c_str(), selected)) state.linkDefaultId = candidate->id;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
}

}  // namespace

void openLinkWindow(const std::string& emulatorId) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    state.linkTargetId = emulatorId;
    // Makes the next drawn frame rebuild the selection, so ticks from an earlier target do not
    // leak into this one.
    state.linkPrepared = false;
}

void prepareLinkSelection(Store& store, EmulatorsTabState& state) QN_REQUIRES(store.mutex) {
    state.linkPrepared = true;
    state.linkSelection.clear();
    state.linkError.clear();
    const Emulator* target = store.findEmulator(state.linkTargetId);
    std::optional<links::Group> group = target ? links::groupOf(store, target->id) : std::nullopt;
    if (group) {
        for (const Emulator* member : group->members) state.linkSelection.insert(member->id);
        // A group may have no default; the empty id then keeps the action disabled until the user
        // picks one.
        state.linkDefaultId = group->defaultEmulator ? group->defaultEmulator->id : std::string();
    } else {
        // The target alone is one id, below the two that linking needs, so the action starts
        // disabled.
        state.linkSelection.insert(state.linkTargetId);
        state.linkDefaultId.clear();
    }
}

std::vector<Emulator*> linkCandidates(Store& store, const Emulator& target, std::optional<int32_t> platform)
    QN_REQUIRES(store.mutex) {
    std::vector<Emulator*> candidates;
    // Without a platform nothing can be linked, so not even the target is returned.
    if (!platform) return candidates;
    for (Emulator* emulator : store.sortedEmulators()) {
        // Moves the target to the front wherever the store lists it: z, a, A2 with target a gives
        // a, z, A2. The returned pointers belong to the store and may be used only while its lock
        // is held.
        if (emulator == &target) candidates.insert(candidates.begin(), emulator);
        else if (!equalsIgnoreCase(emulator->id, target.id) && links::platformOf(*emulator) == platform)
            candidates.push_back(emulator);
    }
    return candidates;
}

void setLinkTicked(EmulatorsTabState& state, const std::string& emulatorId, bool ticked) {
    if (ticked) {
        state.linkSelection.insert(emulatorId);
        return;
    }
    state.linkSelection.erase(emulatorId);
    if (state.linkDefaultId == emulatorId) state.linkDefaultId.clear();
}

bool linkActionEnabled(const EmulatorsTabState& state) {
    // An empty default is never among the ticked ids, so two ticks without a default still give
    // false.
    return state.linkSelection.size() >= 2 && state.linkSelection.count(state.linkDefaultId) > 0;
}

std::string otherGroupNote(Store& store, const Emulator& candidate, const std::string& targetGroupId)
    QN_REQUIRES(store.mutex) {
    std::optional<links::Group> group = links::groupOf(store, candidate.id);
    // An empty targetGroupId means the target has no group, so any group the candidate is in
    // counts as another one.
    if (!group || (!targetGroupId.empty() && group->id == targetGroupId)) return {};
    return "Linked with " + join(group->otherMemberNames(candidate.id), ", ") + "; linking here moves it to this group.";
}

bool submitLink(Store& store, EmulatorsTabState& state) QN_REQUIRES(store.mutex) {
    // Looked up again for its name, so saving changes to an existing group keeps that name; a new
    // link passes an empty one.
    std::optional<links::Group> group = links::groupOf(store, state.linkTargetId);
    const std::vector<std::string> ids(state.linkSelection.begin(), state.linkSelection.end());
    std::string why;
    if (!links::linkEmulators(store, ids, state.linkDefaultId, group ? group->name : std::string(), why)) {
        // linkTargetId is left set on failure, which keeps the window open with the user's ticks
        // and shows the reason on the next frame.
        state.linkError = why;
        return false;
    }
    state.linkTargetId.clear();
    return true;
}

void dissolveTargetGroup(Store& store, EmulatorsTabState& state) QN_REQUIRES(store.mutex) {
    if (std::optional<links::Group> group = links::groupOf(store, state.linkTargetId)) {
        links::dissolveGroup(store, group->id);
    }
    state.linkTargetId.clear();
}

void drawLinkWindow() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (state.linkTargetId.empty()) return;

    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // Once per opening only; repeating it would overwrite the user's ticks every frame.
    if (!state.linkPrepared) prepareLinkSelection(store, state);
    const Emulator* target = store.findEmulator(state.linkTargetId);
    const std::optional<links::Group> group = target ? links::groupOf(store, target->id) : std::nullopt;

    // The size applies only when the window appears, so the user can resize it afterwards.
    ImGui::SetNextWindowSize(ImVec2(ui::scale(520.0f), ui::scale(460.0f)), ImGuiCond_Appearing);
    bool open = true;
    const bool expanded = ImGui::Begin(group ? "Linked emulators###link" : "Link emulators###link", &open);
    focusWindowOnAppearing();
    // Closing and refreshing are only noted while drawing and carried out after End, once the
    // window is complete.
    bool close = !open;
    bool refresh = false;
    if (target == nullptr) {
        ui::textDisabledWrapped("Emulator unavailable.");
        // A target deleted while the window is open shows the message for this one frame, then the
        // window closes.
        close = true;
    } else if (expanded) {
        const std::optional<int32_t> platform = links::platformOf(*target);
        const std::string platformName = platform ? systems::displayName(*platform) : std::string("Not set");
        ImGui::Text("Platform: %s", platformName.c_str());
        ui::textDisabledWrapped(
            "Linked emulators share one library section named after their platform, and a game in a folder they both "
            "scan shows up once. Only emulators with the same platform can be linked.");
        const std::vector<Emulator*> candidates = linkCandidates(store, *target, platform);
        if (!platform) {
            warningTextWrapped("Set a platform for " + target->name + " first (Edit \xE2\x86\x92 Platform).");
        } else {
            compat::SeparatorText("Emulators");
            drawCandidates(store, candidates, *target, group ? group->id : std::string(), state);
            // The target is always in the list here, so a size of one means there is nothing to
            // link it with.
            if (candidates.size() == 1) {
                ui::textDisabledWrapped("No other emulator is set to " + platformName + ". Set another emulator's platform to " +
                                        platformName + " to link it.");
            }
            drawDefaultCombo(candidates, state);
            ui::textDisabledWrapped("Games in the " + platformName +
                                    " section open with this emulator. You can pick another for one game under "
                                    "Launch with in its info panel.");
        }
        if (!state.linkError.empty()) {
            warningTextWrapped(state.linkError);
        }
        ImGui::Spacing();
        ImGui::BeginDisabled(!linkActionEnabled(state));
        if (ui::accentButton(group ? "Save" : "Link") && submitLink(store, state)) refresh = true;
        ImGui::EndDisabled();
        if (group) {
            ImGui::SameLine();
            if (ui::dangerButton("Unlink")) {
                dissolveTargetGroup(store, state);
                refresh = true;
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || ui::cancelPressedInWindow()) close = true;
    }
    // ImGui requires End after each Begin, even when a collapsed window returned false.
    ImGui::End();
    if (close) state.linkTargetId.clear();
    if (refresh) refreshLibraryAfterLinkChange();
}

}  // namespace qn
