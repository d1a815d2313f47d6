#include "app/ui/first_run_checks.h"

#include <imgui.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app/ui/shell.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/system_checks.h"

namespace qn::input {

bool firstRunChecksOpen = false;

namespace {

struct SystemChecks {
    bool webView = false;
    bool virtualPads = false;
    bool keyring = false;
};

// The checks are asked again while the window is open, so installing something turns its row to
// "OK" without a restart; the keyring question goes over the session bus, so once a second.
const SystemChecks& currentChecks() {
    using Clock = std::chrono::steady_clock;
    static SystemChecks checks;
    static Clock::time_point checkedAt;
    static bool checked = false;
    const Clock::time_point now = Clock::now();
    if (!checked || now - checkedAt >= std::chrono::seconds(1)) {
        checked = true;
        checkedAt = now;
        checks.webView = platform::webViewInstalled();
        checks.virtualPads = platform::virtualPadsAvailable();
        checks.keyring = platform::keyringReachable();
    }
    return checks;
}

}  // namespace

void drawCheckRow(bool ok, const char* title, const char* detail, const char* buttonLabel, const char* url)
    QN_REQUIRES(uiThread) {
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
    if (buttonLabel != nullptr && url != nullptr && !ok) {
        if (ImGui::SmallButton(buttonLabel)) ui::shellOpen(url);
    }
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::Spacing();
}

void drawFirstRunChecks() QN_REQUIRES(uiThread) {
    const bool shown = Settings::instance().getBool("FirstRun.ChecksShown", false);
    if (shown && !firstRunChecksOpen) return;
    if (!shown) {
        Settings::instance().set("FirstRun.ChecksShown", true);
        firstRunChecksOpen = true;
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(ui::scale(560.0f), 0.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + 0.5f * viewport->Size.x, viewport->Pos.y + 0.5f * viewport->Size.y),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Welcome to Quarn", &firstRunChecksOpen,
                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }
    ui::textWrapped("A few things on this PC decide which Quarn features work. Everything else is ready.");
    ImGui::Separator();

    const SystemChecks& checks = currentChecks();
    drawCheckRow(checks.webView, "WebKitGTK web view",
                 "Used for the Epic Games and GOG sign-in windows. Without it you sign in through your browser and "
                 "paste a code.",
                 "Get WebKitGTK", "https://webkitgtk.org/");
    drawCheckRow(checks.virtualPads, "Virtual controllers (uinput)",
                 "Lets the other player's controller show up as an Xbox pad when this PC hosts a streaming session.",
                 "Set up uinput", kUinputSetupPage);
    drawCheckRow(checks.keyring, "System keyring (Secret Service)",
                 "Keeps your sign-ins and passwords. Without it Quarn can't remember them between runs.", nullptr,
                 nullptr);
    drawCheckRow(true, "Firewall",
                 "If a firewall runs on this PC, allow Quarn the first time you host or join. Allow it on private "
                 "networks so streaming works.",
                 nullptr, nullptr);
    const std::string library =
        "Saved in " + dataFolder() + ". Sign-ins and passwords are kept in the system keyring.";
    drawCheckRow(true, "Your library", library.c_str(), nullptr, nullptr);

    ImGui::Separator();
    ui::textDisabledWrapped("Next: add an emulator and its game folder on the Emulators tab, then click Scan Paths in the Library.");
    if (ui::accentButton("Get Started")) firstRunChecksOpen = false;
    ImGui::SameLine();
    if (ImGui::Button("Go to Emulators")) {
        firstRunChecksOpen = false;
        ui::requestTab(Tab::Emulators);
    }
    ui::textDisabledWrapped("Open this again from Settings > First-Run Checks.");
    ImGui::End();
}

}  // namespace qn::input
