/*
 * Draws the Storefront Manager page afresh each frame and applies the user's changes as they
 * happen. Checkboxes read their setting every frame and write it back when clicked, whereas text
 * fields edit copies in storefrontPageState that are loaded once and stored on a button press or
 * when the field loses focus. The counts come from one copy of the library taken per frame, so
 * drawing doesn't hold the library lock. Actions report through storefrontNotice, which is shown
 * near the top of the page. Signing in is handed over to the sign-in windows, and importing to the
 * installed import job.
 */
#include "storefronts/ui/storefront_panel.h"

#include <imgui.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "app/ui/shell.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/endpoints.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "storefronts/accounts.h"
#include "storefronts/import_driver.h"
#include "storefronts/library_filter.h"
#include "storefronts/platform_check.h"
#include "storefronts/ui/import_starter.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/ui/storefront_windows.h"

namespace qn {
namespace {

constexpr const char* kWinePrefixesKey = "Storefronts.WinePrefixes";

// Epic Games has slot 0 and anything else lands in slot 1, so this is meant for Epic Games and GOG
// only. drawStoreBlock keeps to that by giving Steam the Web API key row instead of the client
// fields.
StorefrontPageState::Client& clientOf(Storefront store) QN_REQUIRES(uiThread) {
    return storefrontPageState().clients[store == Storefront::Epic ? 0 : 1];
}

// The page never waits for the library: while a job holds it, the counts read 0 for the frame.
std::vector<Game> librarySnapshot() {
    Store& store = Store::instance();
    if (!store.mutex.try_lock()) return {};
    // try_lock already took the mutex, so adopt_lock makes the guard take over that lock rather
    // than lock again. The returned copy is made before the guard releases it, so the caller can
    // read the games without the lock.
    StoreLock lock(store.mutex, std::adopt_lock);
    return store.games;
}

// The store's OAuth client, folded away: the built-in one serves everyone, and the fields hold only
// a client the user saved, so the built-in secret is never on screen.
void drawClientRows(Storefront store) QN_REQUIRES(uiThread) {
    StorefrontPageState::Client& client = clientOf(store);
    // The saved values are read once and then belong to the fields. Reading them again every frame
    // would overwrite what the user is typing.
    if (!client.loaded) {
        client.id = storefronts::savedOauthClientId(store);
        std::string why;  // a keyring that cannot be asked leaves the field empty, as before
        client.secret = storefronts::savedOauthClientSecret(store, why);
        client.loaded = true;
    }
    // TreePop belongs only to a node that is open, so the folded case leaves before reaching it.
    if (!ImGui::TreeNode("Advanced")) return;
    ui::textDisabledWrapped("Sign-in uses the store's own launcher client. Enter another client only if you have one; "
                            "empty fields use the built-in client.");
    ui::inputTextWithHint("##clientid", "Client id (built-in)", &client.id, 0, ui::scale(300.0f));
    ui::inputTextWithHint("##clientsecret", "Client secret (built-in)", &client.secret, ImGuiInputTextFlags_Password,
                          ui::scale(300.0f));
    ImGui::SameLine();
    if (ImGui::Button("Save")) {
        storefronts::setOauthClientId(store, client.id);
        std::string error;
        if (!storefronts::setOauthClientSecret(store, client.secret, error)) {
            // Reaching this test means the secret was accepted. Two fields that are blank after
            // trimming count as a return to the built-in client, while a value in either one gives
            // the "saved" notice.
            storefrontNotice() = error;
        } else if (trim(client.id).empty() && trim(client.secret).empty()) {
            storefrontNotice() = std::string(storefrontDisplayName(store)) + " signs in with the built-in client.";
        } else {
            storefrontNotice() = std::string(storefrontDisplayName(store)) + " client id and secret saved.";
        }
    }
    ImGui::TreePop();
}

// Shows either the account with a sign-out button or the sign-in button. Steam has a window of its
// own with password and QR code, while the other stores begin with the web login.
void drawSignInRow(Storefront store) QN_REQUIRES(uiThread) {
    if (storefronts::isSignedIn(store)) {
        ImGui::Text("Signed in as %s", storefronts::accountName(store).c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Sign Out")) {
            std::string error;
            if (storefronts::signOut(store, error)) {
                storefrontNotice() = std::string("Signed out. The next import keeps only installed ") +
                                     storefrontDisplayName(store) + " games.";
            } else {
                // A token the keyring kept still counts as signed in: say so instead of "Signed out."
                storefrontNotice() = error;
            }
        }
        // After a click on Sign Out the row still ends here; the next frame asks isSignedIn again
        // and shows whichever state then holds.
        return;
    }
    if (ImGui::Button("Sign In...")) {
        if (store == Storefront::Steam) {
            openSteamSignIn();
        } else {
            startWebLogin(store);
        }
    }
}

void drawSteamKeyRow() QN_REQUIRES(uiThread) {
    StorefrontPageState& page = storefrontPageState();
    // Loaded once, like the client fields, so that the stored key doesn't replace an edit that
    // hasn't been saved yet.
    if (!page.steamKeyLoaded) {
        page.steamKeyInput = storefronts::steamApiKey();
        page.steamKeyLoaded = true;
    }
    ui::inputTextWithHint("##steamkey", "Steam Web API key (optional)", &page.steamKeyInput,
                          ImGuiInputTextFlags_Password, ui::scale(300.0f));
    ImGui::SameLine();
    if (ImGui::Button("Save key")) {
        std::string error;
        storefrontNotice() =
            storefronts::setSteamApiKey(page.steamKeyInput, error) ? std::string("Steam Web API key saved.") : error;
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Get a Steam Web API key")) {
        ui::openOrSay("Get a Steam Web API key", endpoint("steam_community", "https://steamcommunity.com") + "/dev/apikey");
    }
    ui::textDisabledWrapped("Not needed after signing in. If Steam ever refuses the sign-in token for your game list, "
                            "Quarn falls back to your own Web API key.");
}

void drawStoreBlock(Storefront store, const std::vector<Game>& snapshot) QN_REQUIRES(uiThread) {
    // ImGui identifies a widget by its label within the ID stack. The blocks repeat labels such as
    // "Sign In..." and "Save", so the store's key keeps them apart; it has to be popped on every
    // way out of this function.
    ImGui::PushID(storefrontKey(store));
    ImGui::Separator();
    const std::string name = storefrontDisplayName(store);
    bool enabled = storefronts::isEnabled(store);
    // Checkbox changes the local value at the click, so the rest of the block follows the new
    // choice in the same frame.
    if (ImGui::Checkbox(name.c_str(), &enabled)) storefronts::setEnabled(store, enabled);
    if (!enabled) {
        ImGui::SameLine();
        ui::textDisabledWrapped("(unchecked - not imported)");
    }
    ui::textDisabledWrapped(storeCountsLine(store, countStoreGames(store, snapshot)));
    if (enabled) {
        bool installedOnly = storefronts::onlyInstalled(store);
        if (ImGui::Checkbox("Only show installed games in library", &installedOnly)) {
            storefronts::setOnlyInstalled(store, installedOnly);
        }
        // On Linux a Windows game runs through Proton or Wine: the filter keeps what the store lists
        // for Windows, and says so rather than promising that it works on this system.
        bool windowsOnly = storefronts::onlyWindows(store);
        if (ImGui::Checkbox("Only show games listed for Windows", &windowsOnly)) {
            storefronts::setOnlyWindows(store, windowsOnly);
        }
        const std::string help = std::string("Hides games the store lists with no Windows version. ") +
                                 (store == Storefront::Steam ? "Steam runs Windows games on Linux through Proton. "
                                                             : "On Linux, Windows games run through Wine. ") +
                                 "Installed games always show; games not checked yet stay until their systems are "
                                 "known.";
        ui::helpMarker(help.c_str());
    }
    // Drawn for an unchecked store as well, so the user can sign in or out, or change the
    // credentials, without enabling its import first.
    drawSignInRow(store);
    if (store == Storefront::Steam) {
        drawSteamKeyRow();
    } else {
        drawClientRows(store);
    }
    ImGui::PopID();
}

void drawWinePrefixes() QN_REQUIRES(uiThread) {
    StorefrontPageState& page = storefrontPageState();
    // The setting is read once; from then on the field's own text is what the page shows, even if
    // the setting changes elsewhere.
    if (!page.winePrefixesLoaded) {
        page.winePrefixes = winePrefixesText();
        page.winePrefixesLoaded = true;
    }
    ImGui::Separator();
    ImGui::TextUnformatted("Wine prefixes (one folder per line)");
    ui::inputTextMultiline("##wineprefixes", &page.winePrefixes, ImVec2(ui::scale(440.0f), ui::scale(80.0f)));
    // Saved when the field is left, not at every key.
    if (ImGui::IsItemDeactivatedAfterEdit()) saveWinePrefixes(page.winePrefixes);
}

}  // namespace

StorefrontPageState& storefrontPageState() {
    static StorefrontPageState state;
    return state;
}

// Games from other sources are passed over. For three games of this store whose installed flag is
// true, false and unset, inLibrary is 3 and installed is 2, because value_or(true) counts the
// unset one as installed.
StoreCounts countStoreGames(Storefront store, const std::vector<Game>& games) {
    StoreCounts counts;
    for (const Game& game : games) {
        if (storefrontFromKey(game.librarySourceID) != store) continue;
        ++counts.inLibrary;
        if (game.storefrontInstalled.value_or(true)) ++counts.installed;
        if (game.runsOnWindows()) ++counts.listedForWindows;
    }
    return counts;
}

std::string storeCountsLine(Storefront store, const StoreCounts& counts) {
    return std::string(storefrontDisplayName(store)) + ": " + std::to_string(counts.inLibrary) + " in the library, " +
           std::to_string(counts.installed) + " installed, " + std::to_string(counts.listedForWindows) +
           " listed for Windows";
}

std::string winePrefixesText() {
    const nlohmann::json setting = Settings::instance().get(kWinePrefixesKey);
    std::vector<std::string> lines;
    // A missing setting or one of another type gives an empty text instead of an error, and list
    // elements that aren't strings are skipped.
    if (setting.is_array()) {
        for (const nlohmann::json& element : setting) {
            if (element.is_string()) lines.push_back(element.get<std::string>());
        }
    }
    return join(lines, "\n");
}

void saveWinePrefixes(const std::string& text) {
    nlohmann::json folders = nlohmann::json::array();
    for (const std::string& line : split(text, '\n', /*keepEmpty=*/false)) {
        // split drops empty lines but can still return one made only of spaces, hence the second
        // test after trimming. For instance, the lines "/a ", "" and "  /b" are stored as "/a" and
        // "/b".
        const std::string folder = trim(line);
        if (!folder.empty()) folders.push_back(folder);
    }
    if (folders.empty()) {
        Settings::instance().remove(kWinePrefixesKey);
    } else {
        Settings::instance().set(kWinePrefixesKey, folders);
    }
}

void drawStorefrontPanel() QN_REQUIRES(uiThread) {
    QN_ASSERT(onUiThread(), "UI thread");
    ImFont* heading = ui::windowState().headingFont;
    // The heading font may be absent, in which case the title uses the current font. Push and pop
    // test the same pointer so that the font stack stays balanced.
    if (heading != nullptr) ImGui::PushFont(heading);
    ImGui::TextUnformatted("Storefront Manager");
    if (heading != nullptr) ImGui::PopFont();
    ui::textWrapped("Installed games from checked storefronts are imported automatically. Sign in to also add every "
                    "game you own; those show as not installed until you install them in the store's launcher.");
    ui::textDisabledWrapped("Unchecked storefronts are not imported, and their games are hidden from the library.");

    // One copy serves every store block below, so the lock is tried once per frame and the counts
    // describe the same moment.
    const std::vector<Game> snapshot = librarySnapshot();
    // Read once, so the disabled state and the button's label agree within the frame even if the
    // import ends meanwhile.
    const bool importing = storefronts::isImporting();
    ImGui::BeginDisabled(importing);
    // ImGui derives the ID only from the part starting at "###", so the button stays the same
    // widget while its visible label changes.
    if (ui::accentButton(importing ? "Importing...###import" : "Import Storefront Installed Games###import")) {
        storefronts::startImport();
    }
    ImGui::EndDisabled();
    if (const int pending = storefronts::platformChecksPending(); pending > 0) {
        ImGui::SameLine();
        ui::textDisabledWrapped("Checking which systems " + std::to_string(pending) + " game(s) support...");
    }
    ui::textDisabledWrapped("Import runs for every checked storefront, and Scan Paths runs it too. Without a sign-in "
                            "only installed games are added.");
    // The store blocks are drawn after this line, so a notice they set appears on the next frame.
    if (!storefrontNotice().empty()) ui::textWrapped(storefrontNotice());

    bool mark = storefronts::markUninstalled();
    if (ImGui::Checkbox("Mark uninstalled store games with a red X", &mark)) storefronts::setMarkUninstalled(mark);
    ui::textDisabledWrapped("Handy when you own a game in a store and on a console: the X shows which copy isn't "
                            "installed.");

    for (const Storefront store : storefronts::allStores) drawStoreBlock(store, snapshot);
    drawWinePrefixes();
    ImGui::Separator();
    ui::textDisabledWrapped("Sign-in tokens and the Steam key are stored in the system keyring.");
}

}  // namespace qn
