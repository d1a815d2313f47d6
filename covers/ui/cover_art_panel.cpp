#include "covers/ui/cover_art_panel.h"

#include <imgui.h>

#include <functional>
#include <utility>

#include "app/ui/messages.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/console_choices.h"
#include "covers/cover_jobs.h"
#include "covers/cover_time.h"
#include "covers/provider_records.h"
#include "covers/quotas.h"
#include "covers/scrape.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace qn {
namespace {

using covers::Provider;

constexpr int64_t kProviderCheckMs = 1000;

void headingText(const std::string& text) QN_REQUIRES(uiThread) {
    ImFont* font = ui::windowState().headingFont;
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text.c_str());
    if (font != nullptr) ImGui::PopFont();
}

void fillFields(CoverPanelState& page) {
    page.loaded = true;
    for (const covers::ProviderRecord* provider : covers::providerRecords()) {
        for (const covers::CardField& field : provider->card.fields) page.typed[field.label] = field.stored();
    }
    page.ssDevId = metadata::storedScreenScraperDevId();
    page.ssDevPassword = metadata::storedScreenScraperDevPassword();
    page.regionPriority = metadata::regionPriority();
}

void checkProviders(ProviderCheck& check) {
    const int64_t now = steadyMilliseconds();
    if (!check.due && now - check.checkedAtMs < kProviderCheckMs) return;
    check.due = false;
    check.checkedAtMs = now;
    check.keyringProblem = metadata::keyringProblem();
    check.configured = covers::configuredProviders();
    check.developerLogin = metadata::screenScraperStatus();
}

// A save's outcome: the confirmation, or the keyring's reason when it refused. Either way the
// providers are read again in the next frame.
void reportSave(CoverPanelState& page, bool saved, const std::string& error, Provider provider, const char* done) {
    page.providers.due = true;
    if (!saved) {
        pushStatus(error);
        return;
    }
    covers::clearQuotaStatus(provider);
    pushStatus(done);
}

void quotaLine(Provider provider) {
    const std::string line = quotaStatusLine(provider);
    if (!line.empty()) ui::textDisabledWrapped(line);
}

// A titled card whose height is its contents' as measured in the previous frame.
void sectionCard(CoverPanelState& page, const char* title, const std::function<void()>& body) QN_REQUIRES(uiThread) {
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, ui::scale(8.0f));
    float& height = page.cardHeights[title];
    if (!(height > 0.0f)) height = 3.0f * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild(title, ImVec2(0.0f, height), true,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened |
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    headingText(title);
    ImGui::Spacing();
    body();
    const ImGuiStyle& style = ImGui::GetStyle();
    height = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::Spacing();
}

void drawLibraryScrape(CoverPanelState& page) {
    const covers::ScrapeStatus status = covers::scrapeStatus();
    if (status.running) {
        const float fraction = status.total > 0 ? static_cast<float>(status.checked) / static_cast<float>(status.total)
                                                : 0.0f;
        const std::string overlay = std::to_string(status.checked) + " / " + std::to_string(status.total) + "  (" +
                                    std::to_string(status.updated) + " updated)";
        ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay.c_str());
        if (!status.currentTitle.empty()) ui::textDisabledWrapped(status.currentTitle);
        if (ImGui::Button("Cancel scrape")) covers::cancelScrape();
    } else {
        const bool none = page.providers.configured.empty();
        if (none) ui::textDisabledWrapped("Add " + covers::credentialsText() + " below to scrape covers.");
        ImGui::BeginDisabled(none);
        if (ui::accentButton("Scrape library")) covers::scrapeLibrary();
        ImGui::EndDisabled();
    }
    if (!status.lastResult.empty()) {
        ImGui::TextDisabled("Recent result");
        ui::textWrapped(status.lastResult);
    }
}

void drawNeedsInput(CoverPanelState& page, size_t waiting) {
    ImGui::Text("%zu game(s) need a console", waiting);
    ui::textDisabledWrapped(
        "ScreenScraper found multiple platforms for these titles. Choose the correct console so cover art matches "
        "your ROM.");
    if (ui::accentButton("Choose consoles...")) {
        page.chooser.open = true;
        page.chooser.index = 0;
    }
}

void drawDeveloperLogin(CoverPanelState& page) QN_REQUIRES(uiThread) {
    const ProviderCheck& check = page.providers;
    // There is no developer login built in: without the user's own, ScreenScraper is not asked.
    if (!check.developerLogin.configured) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (!ImGui::TreeNode("Developer credentials")) return;
    ui::textDisabledWrapped(
        "ScreenScraper also needs a developer ID and password of your own; Quarn has none built in.");
    // An unreachable keyring is said once, at the top of the page.
    if (!check.developerLogin.configured && check.keyringProblem.empty()) {
        ui::textWrapped(check.developerLogin.reason);
    }
    ui::inputTextWithHint("##devid", "Developer ID", &page.ssDevId, 0, ui::scale(260.0f));
    ui::inputTextWithHint("##devpw", "Developer password", &page.ssDevPassword, ImGuiInputTextFlags_Password,
                          ui::scale(260.0f));
    if (ImGui::Button("Save developer credentials")) {
        std::string error;
        if (!metadata::setScreenScraperDevLogin(trim(page.ssDevId), page.ssDevPassword, error)) pushStatus(error);
        page.providers.due = true;
    }
    ImGui::TreePop();
}

// A provider's card as its record describes it; ScreenScraper's also holds its developer login.
void drawProviderCard(CoverPanelState& page, const covers::ProviderRecord& provider) QN_REQUIRES(uiThread) {
    const covers::ProviderCard& card = provider.card;
    ui::textDisabledWrapped(card.note);
    for (const covers::CardField& field : card.fields) {
        ui::inputTextWithHint(field.label, field.hint, &page.typed[field.label],
                              field.masked ? ImGuiInputTextFlags_Password : 0, ui::scale(field.width));
    }
    if (ImGui::Button(card.saveButton)) {
        std::vector<std::string> typed;
        for (const covers::CardField& field : card.fields) typed.push_back(page.typed[field.label]);
        std::string error;
        const bool saved = card.save(typed, error);
        reportSave(page, saved, error, provider.provider, card.saved);
    }
    if (card.signOutButton && card.signedIn()) {
        ImGui::SameLine();
        if (ImGui::Button(card.signOutButton)) {
            std::string error;
            if (!card.signOut(error)) pushStatus(error);
            for (const covers::CardField& field : card.fields) page.typed[field.label].clear();
            page.providers.due = true;
        }
    }
    quotaLine(provider.provider);
    if (provider.provider == Provider::ScreenScraper) drawDeveloperLogin(page);
}

void drawRegionPriority(CoverPanelState& page) {
    ui::textDisabledWrapped("Covers and titles from the first region win. Drag with the arrows to reorder.");
    std::vector<std::string>& codes = page.regionPriority;
    for (size_t i = 0; i < codes.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        bool moved = false;
        ImGui::BeginDisabled(i == 0);
        if (ImGui::ArrowButton("up", ImGuiDir_Up)) moved = moveRegion(codes, i, -1);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(i + 1 == codes.size());
        if (ImGui::ArrowButton("down", ImGuiDir_Down)) moved = moveRegion(codes, i, 1);
        ImGui::EndDisabled();
        if (moved) metadata::setRegionPriority(codes);
        ImGui::SameLine();
        ImGui::Text("%zu. %s", i + 1, metadata::regionDisplayName(codes[i]).c_str());
        ImGui::PopID();
    }
}

void drawAutomaticMatching() {
    bool autoSelect = metadata::autoSelectAmbiguity();
    if (ImGui::Checkbox("Auto-select when multiple platforms match", &autoSelect)) {
        metadata::setAutoSelectAmbiguity(autoSelect);
    }
    ui::textDisabledWrapped("Off: Quarn asks you to pick the console. On: it picks the closest title itself.");
    bool onlyMissing = metadata::onlyScanMissing();
    if (ImGui::Checkbox("Only Scan Missing", &onlyMissing)) metadata::setOnlyScanMissing(onlyMissing);
    ui::textDisabledWrapped("Scrape library skips games that already have a ScreenScraper cover.");
}

// The confirmed clearing: a scan may hold the library for seconds, so it runs on a cover job and
// says how many games it cleared when done.
void clearScrapedCovers() {
    covers::runCoverJob([] {
        const int32_t cleared = covers::clearAllScrapedMetadata();
        pushStatus("Cleared covers for " + std::to_string(cleared) + " game(s).");
    });
}

void drawActions() {
    if (ui::dangerButton("Clear scraped covers...")) {
        ui::showAction("Clear scraped covers",
                       "Remove every cover and match Quarn saved for your games? Image files beside your games are "
                       "not deleted.",
                       "Clear scraped covers", clearScrapedCovers, true);
    }
}

}  // namespace

CoverPanelState& coverPanelState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static CoverPanelState state;
    return state;
}

std::string quotaStatusLine(Provider provider) {
    const covers::QuotaStatus quota = covers::quotaStatus(provider);
    std::vector<std::string> parts;
    if (!covers::isAvailable(provider)) {
        std::string until = quota.blockedUntil ? covers::formatLocalTime(*quota.blockedUntil) : std::string();
        std::string pause = "Paused until " + (until.empty() ? std::string("later") : until);
        if (!quota.reason.empty()) pause += " (" + quota.reason + ")";
        parts.push_back(std::move(pause));
    }
    if (quota.used && quota.limit) {
        parts.push_back("Used today: " + std::to_string(*quota.used) + "/" + std::to_string(*quota.limit));
    }
    if (const char* label = covers::providerRecord(provider).remainingLabel; label && quota.remaining) {
        parts.push_back(label + std::to_string(*quota.remaining));
    }
    return join(parts, " \u00B7 ");
}

bool moveRegion(std::vector<std::string>& codes, size_t index, int delta) {
    if (index >= codes.size()) return false;
    if (delta < 0 ? index == 0 : index + 1 >= codes.size()) return false;
    std::swap(codes[index], codes[delta < 0 ? index - 1 : index + 1]);
    return true;
}

void drawCoverArtPanel() QN_REQUIRES(uiThread) {
    CoverPanelState& page = coverPanelState();
    if (!page.loaded) fillFields(page);
    checkProviders(page.providers);

    headingText("Cover Art and Metadata");
    if (!page.providers.keyringProblem.empty()) ui::textWrapped(page.providers.keyringProblem);
    ui::textDisabledWrapped("Scrape library looks for covers beside your games first, then " +
                            covers::askingOrderText() + ", using whichever keys you've saved.");
    ImGui::Spacing();

    sectionCard(page, "Library scrape", [&] { drawLibraryScrape(page); });
    if (const size_t waiting = covers::pendingConsoleChoiceCount(); waiting > 0) {
        sectionCard(page, "Needs your input", [&] { drawNeedsInput(page, waiting); });
    }
    for (const covers::ProviderRecord* provider : covers::providerRecords()) {
        sectionCard(page, provider->card.title, [&]() QN_REQUIRES(uiThread) { drawProviderCard(page, *provider); });
    }
    sectionCard(page, "Region priority", [&] { drawRegionPriority(page); });
    sectionCard(page, "Automatic matching", [] { drawAutomaticMatching(); });
    sectionCard(page, "Actions", [] { drawActions(); });
}

}  // namespace qn
