/*
 * Draws the Steam sign-in window and the paste window for Epic and GOG from popup records that
 * outlive the frame. A button marks its popup busy and hands the work to a background task; later
 * frames show whatever error, step or code the record then holds, so drawing never waits for a
 * store. steamSignInGeneration is raised when a Steam attempt is opened, retried, switched or
 * closed, which lets work begun under an older number be recognised as stale. Web sign-in falls
 * back to the paste window when the built-in one does not open.
 */
#include "storefronts/ui/storefront_windows.h"

#include <imgui.h>

#include <string>

#include "app/ui/shell.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "platform/system_checks.h"
#include "storefronts/ui/qr_code.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/ui/sign_in_tasks.h"
#include "storefronts/ui/web_sign_in.h"
#include "storefronts/web_login_pages.h"

namespace qn {
namespace {

using storefronts::SteamSignInState;

// The message goes in as an argument to "%s" and not as the format, so a percent sign in a store's
// answer is shown as it is.
void errorText(const std::string& error) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
    ImGui::TextWrapped("%s", error.c_str());
    ImGui::PopStyleColor();
}

// A tab change abandons the sign-in in progress. It also ends the wait for a request of the other
// tab, whose answer is dropped, so no button stays disabled for an answer that never counts.
void switchSteamMode(SteamSignInPopup& popup, int mode) {
    storefronts::resetSteamSession();
    popup.mode = mode;
    popup.confirming = false;
    popup.busy = false;
    // An address left from the abandoned session would be drawn as a code and would also keep
    // drawQrTab from asking for a new one.
    if (mode == 1) popup.challengeUrl.clear();
    steamSignInGeneration.fetch_add(1);
}

// The step Steam asked for picks the text. The two code steps go on to the input field; any other
// step is an approval on the phone, with nothing to type, and returns early.
void drawCodeEntry(SteamSignInPopup& popup) QN_REQUIRES(uiThread) {
    if (popup.stepState == SteamSignInState::NeedsEmailCode) {
        ui::textWrapped(popup.stepDetail.empty()
                            ? std::string("Steam emailed a code. Enter it below.")
                            : "Steam emailed a code to your address at " + popup.stepDetail + ". Enter it below.");
    } else if (popup.stepState == SteamSignInState::NeedsGuardCode) {
        ui::textWrapped(popup.stepText.empty() ? std::string("Enter the code from the Steam Mobile app.")
                                               : popup.stepText);
    } else {
        ui::textWrapped("Approve this sign-in in the Steam Mobile app. Quarn is waiting for it.");
        return;
    }
    ui::inputTextWithHint("##code", "Steam Guard code", &popup.guardCode, ImGuiInputTextFlags_CharsUppercase,
                          ui::scale(200.0f));
    // A code of nothing but spaces counts as empty. The busy flag also blocks a second submission
    // while the first is being checked.
    ImGui::BeginDisabled(popup.busy || trim(popup.guardCode).empty());
    // The part from "###" on is the button's ID, so it remains the same item while its label
    // changes.
    if (ui::accentButton(popup.busy ? "Checking...###submitcode" : "Submit Code###submitcode")) {
        popup.busy = true;
        startSteamCodeTask(popup.guardCode);
    }
    ImGui::EndDisabled();
}

// The account name is trimmed before it is checked and sent. The password is passed on exactly as
// typed, because spaces may belong to it.
void drawAccountForm(SteamSignInPopup& popup) QN_REQUIRES(uiThread) {
    ui::inputTextWithHint("##acct", "Steam account name", &popup.accountName, 0, ui::scale(320.0f));
    ui::inputTextWithHint("##pw", "Password", &popup.password, ImGuiInputTextFlags_Password, ui::scale(320.0f));
    ImGui::BeginDisabled(popup.busy || trim(popup.accountName).empty() || popup.password.empty());
    if (ui::accentButton(popup.busy ? "Signing in...###signin" : "Sign In###signin")) {
        popup.busy = true;
        popup.error.clear();
        startSteamPasswordTask(trim(popup.accountName), popup.password);
    }
    ImGui::EndDisabled();
}

void drawQrTab(SteamSignInPopup& popup) QN_REQUIRES(uiThread) {
    // Asks once, although this runs every frame: busy covers the time until the answer, and
    // afterwards either the address or the error keeps the condition false. A failed request is
    // therefore not repeated until Try Again clears the error.
    if (!popup.busy && popup.challengeUrl.empty() && popup.error.empty()) {
        popup.busy = true;
        // The task gets the generation it was started under, so it can notice that the attempt has
        // since been given up.
        startSteamQrTask(steamSignInGeneration.load());
    }
    ui::textWrapped("Scan this code with the Steam Mobile app (Steam Guard tab, the QR button).");
    if (!popup.challengeUrl.empty()) {
        drawQrCode(popup.challengeUrl, ui::scale(260.0f));
    } else if (popup.busy) {
        ui::textDisabledWrapped("Getting a code from Steam...");
    }
    if (!popup.error.empty()) {
        if (ImGui::Button("Try Again")) {
            popup.error.clear();
            // Retires the failed attempt; the next frame finds the error empty and requests a new
            // code under the new number.
            steamSignInGeneration.fetch_add(1);
        }
        errorText(popup.error);
    }
}

void drawSteamWindow() QN_REQUIRES(uiThread) {
    SteamSignInPopup& popup = steamSignInPopup();
    if (!popup.open) return;
    bool keepOpen = true;
    // Applied only when the window appears, so a size the user drags it to is kept.
    ImGui::SetNextWindowSize(ImVec2(ui::scale(460.0f), ui::scale(520.0f)), ImGuiCond_Appearing);
    if (ImGui::Begin("Sign in to Steam", &keepOpen, ImGuiWindowFlags_NoCollapse)) {
        if (ImGui::BeginTabBar("steammode")) {
            if (ImGui::BeginTabItem("Account and password")) {
                // BeginTabItem is true for the selected tab alone, so a differing mode means the
                // user has just changed tabs. The switch stores the new mode and so runs once per
                // change.
                if (popup.mode != 0) switchSteamMode(popup, 0);
                if (popup.confirming) {
                    drawCodeEntry(popup);
                } else {
                    drawAccountForm(popup);
                }
                if (!popup.error.empty()) errorText(popup.error);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("QR code")) {
                if (popup.mode != 1) switchSteamMode(popup, 1);
                drawQrTab(popup);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::Separator();
        ui::textDisabledWrapped("Quarn signs in the same way the Steam client does and keeps only the sign-in token.");
        if (ImGui::Button("Cancel")) keepOpen = false;
    }
    // ImGui requires End whatever Begin returned, so it stands outside the if.
    ImGui::End();
    // Close box and Cancel both end here, after drawing is done. The popup is a reference to the
    // shared record, so the assignment also clears the typed name, password and code.
    if (!keepOpen) {
        storefronts::resetSteamSession();
        steamSignInGeneration.fetch_add(1);
        popup = SteamSignInPopup{};
    }
}

// Why the built-in window is not used (the Windows text names its web view here), then the way in.
std::string pasteInstructions(const PasteSignInPopup& popup) {
    if (popup.store == Storefront::Epic) {
        return popup.why + " Sign in in your browser instead: after signing in, Epic shows a short page of text. "
                           "Copy all of it (or just the authorizationCode value) and paste it here.";
    }
    return popup.why + " Sign in in your browser instead: after signing in, copy the address of the page you land "
                       "on (it starts with " +
           storefronts::gogEmbedHost() + "/on_login_success) and paste it here.";
}

// Without a browser the sign-in would end here: the page's address is shown to open on any device.
void drawUnopenedAddress(const std::string& address) QN_REQUIRES(uiThread) {
    ui::textWrapped(ui::unopenedText(address));
    ui::wrappedTextWithCopy(address, "Copy##address");
}

void drawPasteWindow() QN_REQUIRES(uiThread) {
    PasteSignInPopup& popup = pasteSignInPopup();
    if (!popup.open) return;
    bool keepOpen = true;
    ImGui::SetNextWindowSize(ImVec2(ui::scale(480.0f), 0.0f), ImGuiCond_Appearing);
    // Only the part from "###" identifies the window, so it is one window to ImGui whichever store
    // the title names.
    const std::string title = std::string("Sign in to ") + storefrontDisplayName(popup.store) + "###pastelogin";
    if (ImGui::Begin(title.c_str(), &keepOpen, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        ui::textWrapped(pasteInstructions(popup));
        if (ImGui::Button("Open in Browser")) {
            const std::string address =
                popup.store == Storefront::Epic ? storefronts::epicLoginUrl() : storefronts::gogLoginUrl();
            // Kept only when the browser could not be opened; the address then stays on show in
            // later frames until an attempt succeeds or the window closes.
            popup.unopenedAddress = ui::shellOpen(address) ? std::string() : address;
        }
        ui::focusOnceUncovered(popup.focusPending);
        if (!popup.unopenedAddress.empty()) drawUnopenedAddress(popup.unopenedAddress);
        ui::inputTextMultiline("##paste", &popup.pastedText, ImVec2(ui::scale(440.0f), ui::scale(80.0f)));
        ImGui::BeginDisabled(popup.busy || trim(popup.pastedText).empty());
        if (ui::accentButton(popup.busy ? "Signing in...###pastesignin" : "Sign In###pastesignin")) {
            popup.busy = true;
            startPasteTask(popup.store, popup.pastedText);
        }
        ImGui::EndDisabled();
        // A way out for the keyboard and the pad, not only the close box: a button, and Esc (B).
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) keepOpen = false;
        if (!popup.error.empty()) errorText(popup.error);
        // Checked inside Begin and End, as it concerns the current window. The record is reset
        // only after End, since the items above still use it.
        if (ui::cancelPressedInWindow()) keepOpen = false;
    }
    ImGui::End();
    if (!keepOpen) popup = PasteSignInPopup{};
}

}  // namespace

void drawStorefrontWindows() QN_REQUIRES(uiThread) {
    QN_ASSERT(onUiThread(), "UI thread");
    drawSteamWindow();
    drawPasteWindow();
}

// The generation goes up before the record is replaced, so a late answer to an earlier attempt
// does not count for the new window.
void openSteamSignIn() {
    QN_ASSERT(onUiThread(), "UI thread");
    steamSignInGeneration.fetch_add(1);
    steamSignInPopup() = SteamSignInPopup{};
    steamSignInPopup().open = true;
}

// The callback holds the store by value because it may run long after this function has returned.
// If the window does not open, the reason is turned into the text that heads the paste window.
void startWebLogin(Storefront store) QN_REQUIRES(uiThread) {
    QN_ASSERT(onUiThread(), "UI thread");
    std::string why;
    const bool opened =
        storefronts::openWebLogin(store, [store](const std::string& code) { startWebCodeTask(store, code); }, why);
    if (!opened) openPasteSignIn(store, storefronts::webLoginUnusedText(why, platform::webKitInstalled()));
}

}  // namespace qn
