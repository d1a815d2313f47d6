/*
 * Draws the RomM page anew each frame and passes presses on to the RomM client. drawRommPanel()
 * shows either the sign-in form or the connected view, depending on what the client reports at
 * that moment. Connection attempts run on a background job that posts its result to the UI thread,
 * where it lands in the one page state that later frames read. The platform links, counts and sync
 * controls need the store's lock, so they are drawn only in frames that get it without waiting.
 */
#include "romm/ui/romm_page.h"

#include <imgui.h>

#include <cfloat>
#include <exception>
#include <mutex>

#include "app/ui/messages.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "romm/connection.h"
#include "romm/library_actions.h"
#include "romm/platform_links.h"
#include "romm/romm_state.h"
#include "romm/romm_sync.h"
#include "romm/server_api.h"

namespace qn {
namespace {

const ImVec4 kErrorColour(1.0f, 0.45f, 0.4f, 1.0f);

void heading(const char* text) QN_REQUIRES(uiThread) {
    ImFont* font = ui::windowState().headingFont;
    // The heading font may be null, in which case the current font stays; push and pop test the
    // same pointer so they stay paired.
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text);
    if (font != nullptr) ImGui::PopFont();
}

void drawForm(RommPageState& page) QN_REQUIRES(uiThread) {
    // One test of the stored connection per run, on the first visit that has something to test.
    if (!page.autoConnectTried && !romm::serverUrl().empty() && !romm::username().empty()) {
        // Set before the job starts, since this code runs again next frame and would otherwise
        // start another test.
        page.autoConnectTried = true;
        connectAsync("", "", "");
    }
    ImGui::Separator();
    ui::inputTextWithHint("##rommurl", "Server address (e.g. http://192.168.1.20:8080)", &page.serverUrl, 0,
                          ui::scale(380.0f));
    ui::inputTextWithHint("##rommuser", "Username", &page.username, 0, ui::scale(240.0f));
    ui::inputTextWithHint("##rommpw", "Password", &page.password, ImGuiInputTextFlags_Password, ui::scale(240.0f));
    // Fields of spaces alone count as empty. A missing password does not hold the button back:
    // with an address typed, connectAsync() still takes its connect branch.
    ImGui::BeginDisabled(page.connecting || trim(page.serverUrl).empty() || trim(page.username).empty());
    // ImGui takes the widget's ID from the part starting at ###, so the button keeps its identity
    // when the label changes.
    if (ui::accentButton(page.connecting ? "Connecting...###rommconnect" : "Connect###rommconnect")) {
        connectAsync(page.serverUrl, page.username, page.password);
    }
    ImGui::EndDisabled();
    // The message goes through "%s" because it may contain percent signs, which would otherwise be
    // read as a format.
    if (!page.error.empty()) ImGui::TextColored(kErrorColour, "%s", page.error.c_str());
    ui::textDisabledWrapped("Connect to list your ROMM platforms.");
}

void drawPlatformRow(Store& store, const romm::Platform& platform, const std::vector<Emulator*>& emulators)
    QN_REQUIRES(store.mutex) {
    // The combo has the same "##emu" label in each row; the platform id on the stack keeps the
    // rows apart.
    ImGui::PushID(platform.id);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(platform.name.c_str());
    ImGui::TableNextColumn();
    ui::textDisabledWrapped(std::to_string(platform.romCount) + " game(s)");
    ImGui::TableNextColumn();
    // A platform can have several linked emulators, but the row shows the first. Choosing an entry
    // replaces the whole list with that one emulator, or with none for "Not linked".
    const std::vector<std::string> linked = romm::linkedEmulators(platform.id);
    // A link to an emulator that was deleted since reads as no link.
    const Emulator* current = linked.empty() ? nullptr : store.findEmulator(linked.front());
    // A tiny negative width makes the combo reach the right edge of its column.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##emu", current != nullptr ? current->name.c_str() : "Not linked")) {
        if (ImGui::Selectable("Not linked", current == nullptr)) romm::setLinkedEmulators(platform.id, {});
        for (const Emulator* emulator : emulators) {
            // Two emulators may share a name, so the entry's identity comes from the emulator's
            // id.
            ImGui::PushID(emulator->id.c_str());
            if (ImGui::Selectable(emulator->name.c_str(), emulator == current)) {
                romm::setLinkedEmulators(platform.id, {emulator->id});
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

// The link table, the counts and the controls below them; the caller holds the store's lock.
void drawLibraryPart(RommPageState& page, Store& store) QN_REQUIRES(uiThread, store.mutex) {
    // Fetched once per frame and shared by the rows. The pointers belong to the store, so they are
    // used only while the caller's lock is held.
    const std::vector<Emulator*> emulators = store.sortedEmulators();
    ImGui::Separator();
    ImGui::TextUnformatted("Link platforms to emulators");
    if (ImGui::BeginTable("rommlinks", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Platform", ImGuiTableColumnFlags_WidthStretch, 2.0f);
        ImGui::TableSetupColumn("Games", ImGuiTableColumnFlags_WidthFixed, ui::scale(90.0f));
        ImGui::TableSetupColumn("Emulator", ImGuiTableColumnFlags_WidthStretch, 2.0f);
        for (const romm::Platform& platform : romm::platforms()) drawPlatformRow(store, platform, emulators);
        ImGui::EndTable();
    }
    ui::textDisabledWrapped(rommCountsLine(rommCounts(store.games)));

    // Read once so that both disabled blocks and the button label agree within a frame, even if
    // the sync ends halfway through drawing.
    const bool syncing = romm::isSyncRunning();
    ImGui::BeginDisabled(syncing);
    if (ui::accentButton(syncing ? "Syncing...###rommsync" : "Sync Now###rommsync")) {
        // The sync action is supplied from elsewhere and may be empty; calling an empty function
        // would throw, so that case is logged instead.
        const romm::LibraryActions actions = romm::libraryActions();
        if (actions.runRommSync) {
            actions.runRommSync();
        } else {
            log("ROMM page: no library job to sync with");
        }
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Three empty strings make connectAsync() refresh with the stored login instead of connecting
    // with the typed fields.
    if (ImGui::Button("Refresh Platforms")) connectAsync("", "", "");

    // Checkbox writes to the local copy and returns true only in the frame it is toggled, so the
    // setting is not written on each draw.
    bool add = romm::addGamesNotOnPC();
    if (ImGui::Checkbox("Add games to library that are not on this PC", &add)) romm::setAddGamesNotOnPC(add);
    ui::textDisabledWrapped(
        "Off by default: only games already on this PC get a ROMM status. When on, ROMM games you don't have join the "
        "library with Path \"Not present\" and a Download From ROMM button. Hidden files and non-game files (text, "
        "images, saves, and anything the linked emulator can't open) are never added or counted.");
    if (const std::string last = romm::lastSyncText(); !last.empty()) ui::textWrapped(last);

    ImGui::BeginDisabled(syncing);
    if (ui::dangerButton("Clear Sync")) {
        // clearRommSyncData is handed over as the action to run, not called here.
        ui::showAction("Clear Sync",
                       "ROMM games that are not on this PC leave the library and all ROMM statuses are reset. "
                       "Downloaded games and files are kept.",
                       "Clear Sync", clearRommSyncData, true);
    }
    ImGui::EndDisabled();
    ui::textDisabledWrapped(
        "Clear Sync gives you a blank slate for the next sync. Your server login, platform links, and blocked list "
        "are kept.");
    if (!page.status.empty()) ui::textWrapped(page.status);
}

void drawConnected(RommPageState& page) QN_REQUIRES(uiThread) {
    ImGui::Separator();
    // %d expects an int, while size() returns a wider type.
    ImGui::Text("ROMM %s - %d platform(s)", romm::serverVersion().c_str(), static_cast<int>(romm::platforms().size()));
    ui::textDisabledWrapped(romm::serverUrl() + " as " + romm::username());
    if (ImGui::Button("Sign Out")) {
        romm::signOut();
        // The last "Clear Sync" result would otherwise still be shown after the next sign-in.
        page.status.clear();
    }

    Store& store = Store::instance();
    // A job that holds the library (a scan, a sync) is never waited for: the page says so instead.
    if (!store.mutex.try_lock()) {
        ui::textDisabledWrapped("Updating the library...");
        return;
    }
    // try_lock() has already taken the mutex, so the guard adopts it; locking again here would be
    // wrong. From here on an early exit also releases it.
    StoreLock lock(store.mutex, std::adopt_lock);
    drawLibraryPart(page, store);
    // Released before the closing help text, which needs nothing from the store, so waiting jobs
    // can go on sooner.
    lock.unlock();

    ImGui::Separator();
    ui::textDisabledWrapped(
        "Games match by name, ignoring region tags like (USA) and file extensions. Scan Paths also syncs ROMM. "
        "Download From ROMM in the info panel (or Play) saves a game to the first of the emulator's game folders (in "
        "the order set under Emulators, Edit...) with room for it. Your password is stored in the system keyring.");
}

}  // namespace

RommPageState& rommPageState() {
    static RommPageState state;
    // Filled once, because copying the settings in each frame would overwrite what the user is
    // typing. The password field is left empty.
    if (!state.loaded) {
        state.serverUrl = romm::serverUrl();
        state.username = romm::username();
        state.loaded = true;
    }
    return state;
}

void drawRommPanel() QN_REQUIRES(uiThread) {
    RommPageState& page = rommPageState();
    heading("ROMM");
    ui::textWrapped(
        "Connect to your ROMM server and link each ROMM platform to an emulator. The emulator's collection then shows "
        "which games are in ROMM, and you can choose to add the ROMM games you don't have yet.");
    // Asked anew each frame, so the view changes by itself once a background connection succeeds.
    if (romm::isConnected()) {
        drawConnected(page);
    } else {
        drawForm(page);
    }
}

void connectAsync(const std::string& address, const std::string& user, const std::string& password)
    QN_REQUIRES(uiThread) {
    RommPageState& page = rommPageState();
    // Set before the job is queued, so the form shows "Connecting..." and blocks a second press
    // until the posted result resets it.
    page.connecting = true;
    page.error.clear();
    // The strings are captured by value: the parameters can refer to the page's own fields, which
    // the user may edit while the job runs.
    runAsync([address, user, password] {
        std::string result;
        try {
            std::string why;
            // An address or a password selects connect(); a user name alone does not. So ("", "",
            // "") refreshes, while a typed address with an empty password connects.
            const bool connected = !password.empty() || !address.empty() ? romm::connect(address, user, password, why)
                                                                         : romm::refresh(why);
            // An empty result means success, and storing it below leaves no error on the page.
            if (!connected) result = why;
        } catch (const std::exception& error) {
            // The page must hear back either way, or it would wait for this job forever.
            log(std::string("ROMM connection test failed: ") + error.what());
            // The user gets a general sentence; the exception's own text goes to the log.
            result = "ROMM could not be reached.";
        }
        // Page state belongs to the UI thread, so the job does not touch it directly but posts the
        // change there.
        ui::postToMainThread([result]() QN_REQUIRES(uiThread) {
            RommPageState& state = rommPageState();
            state.connecting = false;
            state.error = result;
        });
    });
}

void clearRommSyncData() QN_REQUIRES(uiThread) {
    const int32_t changed = romm::clearSync();
    rommPageState().status = "Cleared ROMM data from " + std::to_string(changed) + " game(s).";
}

// The placeholder test is independent of the status, so one game can count twice: a placeholder
// marked "in_romm" adds to both inRomm and notOnThisPc. A game with another status and no
// placeholder adds nothing.
RommCounts rommCounts(const std::vector<Game>& games) {
    RommCounts counts;
    for (const Game& game : games) {
        if (game.rommStatus == "in_romm") ++counts.inRomm;
        if (game.rommStatus == "missing") ++counts.missing;
        if (game.isRommPlaceholder()) ++counts.notOnThisPc;
    }
    return counts;
}

// Counts of 12, 3 and 5 read "12 in ROMM, 3 missing from ROMM, 5 in the library but not on this
// PC".
std::string rommCountsLine(const RommCounts& counts) {
    return std::to_string(counts.inRomm) + " in ROMM, " + std::to_string(counts.missing) + " missing from ROMM, " +
           std::to_string(counts.notOnThisPc) + " in the library but not on this PC";
}

}  // namespace qn
