/*
 * Draws the welcome window that shows whether the web view, the virtual pads and the system
 * keyring work, by itself at the first start and later whenever firstRunChecksOpen is set. In each
 * frame it is drawn, the rows, the welcome text and the library line are written from one set of
 * results. The web view and the pads are looked at while drawing, at most once a second; the
 * keyring's known state is read every time, and a new look at it runs on a job, with an atomic
 * flag allowing one at a time.
 */
#include "app/ui/first_run_checks.h"

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/ui/imgui_compat.h"
#include "app/ui/messages.h"
#include "app/ui/shell.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/credentials.h"
#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/system_checks.h"

namespace qn::input {

// Setting this to true shows the window again; closing it by any of its buttons or by cancelling
// sets it back to false.
bool firstRunChecksOpen = false;

namespace {

constexpr const char* kKeyringDetail =
    "Keeps your sign-ins and passwords. Without it Quarn can't remember them between runs.";

struct SystemChecks {
    bool webView = false;
    bool virtualPads = false;
    KeyringCheck keyring;
};

// The checks are asked again while the window is open, so installing something turns its row to
// "OK" without a restart (a file and a device looked at, once a second). The keyring's row shows
// what is known of it: its question goes over the session bus, and is asked on a job.
const SystemChecks& currentChecks() {
    using Clock = std::chrono::steady_clock;
    // Kept between frames and handed out by reference, so a later call changes what an earlier
    // caller sees.
    static SystemChecks checks;
    static Clock::time_point checkedAt;
    // The time alone can't say that no look was made yet: steady_clock may have started less than
    // a second ago.
    static bool checked = false;
    const Clock::time_point now = Clock::now();
    // A look at 10.0 s serves a frame at 10.9 s; a frame at 11.0 s looks again.
    if (!checked || now - checkedAt >= std::chrono::seconds(1)) {
        checked = true;
        checkedAt = now;
        checks.webView = platform::webViewInstalled();
        checks.virtualPads = platform::virtualPadsAvailable();
    }
    checks.keyring = keyringCheck();
    return checks;
}

// "Check again" under the keyring's row: one look at a time, on a job.
std::atomic<bool> keyringLookUnderway{false};

void lookAtKeyringAgain() {
    // The exchange sets the flag and returns its former value in one step: the first press gets
    // false and starts the job, and a second press during the look gets true and returns.
    if (keyringLookUnderway.exchange(true)) return;
    runAsync([] {
        credentials::lookAtKeyring();
        keyringLookUnderway.store(false);
    });
}

}  // namespace

KeyringCheck keyringCheck() {
    KeyringCheck check;
    const credentials::KeyringState state = credentials::keyringState();
    // The problem can be empty simply because the keyring is not known yet, so both conditions
    // have to hold before the row says OK.
    check.ok = state.known && state.problem.empty();
    check.detail = kKeyringDetail;
    if (!state.known) check.detail += "\nQuarn is looking for the system keyring.";
    if (!state.problem.empty()) check.detail += "\n" + state.problem;
    return check;
}

std::string welcomeText(bool allInPlace) {
    const std::string intro = "A few things on this PC decide which Quarn features work.";
    if (allInPlace) return intro + " Everything else is ready.";
    return intro + " Those marked ! are not in place yet; everything else is ready.";
}

std::string libraryRowText(const std::string& dataFolder, bool keyringWorks) {
    const std::string saved = "Saved in " + dataFolder + ".";
    if (keyringWorks) return saved + " Sign-ins and passwords are kept in the system keyring.";
    // The word "above" relies on the window drawing the keyring's row before the library's.
    return saved + " Sign-ins and passwords are kept only once the system keyring above works.";
}

// The rule's mode 0660 opens the device to its owner and the input group, hence the last command,
// which adds the user to that group. A login takes up its groups when it starts, which is why the
// text asks for logging out.
std::string uinputSetupText() {
    return "Players' controllers become virtual Xbox pads through the kernel's uinput device, which this user "
           "may not use yet. Run these commands in a terminal, then log out and back in:\n\n"
           "sudo modprobe uinput\n"
           "echo uinput | sudo tee /etc/modules-load.d/uinput.conf\n"
           "echo 'KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\"' | sudo tee "
           "/etc/udev/rules.d/60-uinput.rules\n"
           "sudo udevadm control --reload-rules && sudo udevadm trigger\n"
           "sudo usermod -aG input $USER\n\n"
           "The first loads the module now, the second at every start; the rule and the input group give "
           "your user access to /dev/uinput. Help > Firewall and permissions says the same.";
}

void showUinputSetup() {
    ui::showMessageWithButton("Set up uinput", uinputSetupText(), "Open the Kernel's Page",
                              [] { ui::openOrSay("Set up uinput", kUinputSetupPage); });
}

void drawCheckRow(bool ok, const char* title, const char* detail, const char* buttonLabel, const char* url)
    QN_REQUIRES(uiThread) {
    if (buttonLabel == nullptr || url == nullptr) {
        // The empty std::function selects the other overload. A plain nullptr would fit this
        // overload's url better, and the function would call itself without end.
        drawCheckRow(ok, title, detail, nullptr, std::function<void()>());
        return;
    }
    const std::string address = url;
    const std::string label = buttonLabel;
    drawCheckRow(ok, title, detail, buttonLabel, [address, label] { ui::openOrSay(label, address); });
}

void drawCheckRow(bool ok, const char* title, const char* detail, const char* buttonLabel,
                  const std::function<void()>& onPress) QN_REQUIRES(uiThread) {
    // The title keeps equal button labels apart in ImGui's IDs, so two rows in one window need
    // different titles.
    ImGui::PushID(title);
    if (ok) {
        ImGui::TextColored(ImVec4(0.4f, 0.85f, 0.45f, 1.0f), "OK");
    } else {
        ImGui::TextColored(ImVec4(1.0f, 0.7f, 0.3f, 1.0f), "!");
    }
    ImGui::SameLine(ui::scale(34.0f));
    ImGui::BeginGroup();
    ImGui::TextUnformatted(title);
    ui::textDisabledWrapped(detail);
    // The order matters: the button is drawn only if the tests before it hold, so a row that is OK
    // shows none.
    if (buttonLabel != nullptr && onPress && !ok && ImGui::SmallButton(buttonLabel)) onPress();
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::Spacing();
}

void drawFirstRunChecks() QN_REQUIRES(uiThread) {
    const bool shown = Settings::instance().getBool("FirstRun.ChecksShown", false);
    if (shown && !firstRunChecksOpen) return;
    // Nothing was pressed yet at the first start, so ImGui would keep its focus hidden on the
    // window's first button: Enter would press a button nobody could see. It shows from the first
    // frame on, as on a window opened by keys.
    const bool firstStart = !shown;
    // This holds for a single frame: the setting written here makes the next frame count as shown,
    // and from then on firstRunChecksOpen alone keeps the window open.
    if (firstStart) {
        Settings::instance().set("FirstRun.ChecksShown", true);
        firstRunChecksOpen = true;
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(ui::scale(560.0f), 0.0f), ImGuiCond_Appearing);
    // The pivot of 0.5 puts the window's centre on the given point: in a viewport 1280 wide
    // starting at 0, that is x = 640.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.5f * viewport->Size.y),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Welcome to Quarn", &firstRunChecksOpen,
                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        // ImGui needs End after Begin even when Begin returns false.
        ImGui::End();
        return;
    }
    if (firstStart) compat::SetNavCursorVisible(true);
    const SystemChecks& checks = currentChecks();
    ui::textWrapped(welcomeText(checks.webView && checks.virtualPads && checks.keyring.ok));
    ImGui::Separator();

    drawCheckRow(checks.webView, "WebKitGTK web view",
                 "Used for the Epic Games and GOG sign-in windows. Without it you sign in through your browser and "
                 "paste a code.",
                 "Get WebKitGTK", "https://webkitgtk.org/");
    drawCheckRow(checks.virtualPads, "Virtual controllers (uinput)",
                 "Lets the other player's controller show up as an Xbox pad when this PC hosts a streaming session.",
                 "Set up uinput", std::function<void()>(showUinputSetup));
    // Greys out the row while a look is underway. The flag is read once, so a job ending meanwhile
    // can't unbalance BeginDisabled and EndDisabled.
    ImGui::BeginDisabled(keyringLookUnderway.load());
    drawCheckRow(checks.keyring.ok, "System keyring (Secret Service)", checks.keyring.detail.c_str(), "Check again",
                 std::function<void()>(lookAtKeyringAgain));
    ImGui::EndDisabled();
    drawCheckRow(true, "Firewall",
                 "If a firewall runs on this PC, allow Quarn the first time you host or join. Allow it on private "
                 "networks so streaming works.",
                 nullptr, nullptr);
    drawCheckRow(true, "Your library", libraryRowText(dataFolder(), checks.keyring.ok).c_str(), nullptr, nullptr);

    ImGui::Separator();
    ui::textDisabledWrapped("Next: add an emulator and its game folder on the Emulators tab, then click Scan Paths in the Library.");
    if (ui::accentButton("Get Started")) firstRunChecksOpen = false;
    ImGui::SameLine();
    if (ImGui::Button("Go to Emulators")) {
        firstRunChecksOpen = false;
        ui::requestTab(Tab::Emulators);
    }
    ui::textDisabledWrapped("Open this again from Settings > First-Run Checks.");
    if (ui::cancelPressedInWindow()) firstRunChecksOpen = false;
    ImGui::End();
}

}  // namespace qn::input
