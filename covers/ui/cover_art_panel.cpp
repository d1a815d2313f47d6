/*
 * Draws the cover art settings page from one shared page state and keeps slow keyring and library
 * work on cover jobs. The first frame starts a read of the stored logins; the cards are drawn from
 * whatever the last read left. A save or sign-out goes through saveOnJob, whose outcome is posted
 * back to the UI thread, reported there and followed by another read. Flags in the provider check
 * keep reads from overlapping. The page state belongs to the UI thread, so jobs carry copies of
 * what they need and fetch the state again once they are back.
 */
#include "covers/ui/cover_art_panel.h"

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
#include "foundation/credentials.h"
#include "foundation/ids.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"

namespace qn {
namespace {

using covers::Provider;

// Without a heading font the text is drawn in the current one. Push and pop hang on the same
// pointer, which keeps ImGui's font stack balanced.
void headingText(const std::string& text) QN_REQUIRES(uiThread) {
    ImFont* font = ui::windowState().headingFont;
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text.c_str());
    if (font != nullptr) ImGui::PopFont();
}

// What one read of the stored logins and keys found, on its job.
struct StoredLogins {
    // One map serves the fields of all the cards, so a label has to be unique across providers and
    // not just within its card.
    std::map<std::string, std::string> fields;  // by the field's label
    std::string ssDevId;
    std::string ssDevPassword;
    // Not the same as signedIn: a stored ScreenScraper user without a developer login can be
    // signed out of, yet does not count as configured.
    std::vector<Provider> configured;
    std::vector<Provider> signedIn;  // the providers whose card shows its sign-out button
    metadata::ProviderStatus developerLogin;
    std::string keyringProblem;
};

// Runs on a job and may wait for the keyring, so it touches nothing of the page and returns all it
// found by value.
StoredLogins readStoredLogins() {
    StoredLogins read;
    // The keyring first: once it is known not to be there, the reads after it say so at once.
    read.keyringProblem = metadata::keyringProblem();
    for (const covers::ProviderRecord* provider : covers::providerRecords()) {
        for (const covers::CardField& field : provider->card.fields) read.fields[field.label] = field.stored();
        // A record may come without a signedIn check; such a provider is never listed, so its card
        // offers no sign-out button.
        if (provider->card.signedIn && provider->card.signedIn()) read.signedIn.push_back(provider->provider);
    }
    read.ssDevId = metadata::storedScreenScraperDevId();
    read.ssDevPassword = metadata::storedScreenScraperDevPassword();
    read.configured = covers::configuredProviders();
    read.developerLogin = metadata::screenScraperStatus();
    return read;
}

// Declared ahead because takeStoredLogins and readProviders call each other. The default argument
// is given here and must not be repeated at the definition.
void readProviders(CoverPanelState& page, bool lookAtKeyring = false) QN_REQUIRES(uiThread);

// The read's answer. The fields take what is stored once, on the first answer, where nothing was
// typed into them meanwhile.
void takeStoredLogins(CoverPanelState& page, StoredLogins read) QN_REQUIRES(uiThread) {
    ProviderCheck& check = page.providers;
    // Has to be cleared before the repeat at the end of this function: with it still set,
    // readProviders would only mark another repeat and return, and no read would start.
    check.reading = false;
    check.known = true;
    check.configured = std::move(read.configured);
    check.signedIn = std::move(read.signedIn);
    check.developerLogin = std::move(read.developerLogin);
    check.keyringProblem = std::move(read.keyringProblem);
    // Only the first answer fills the fields. Later ones, such as the read after each save, update
    // the provider check and leave the user's text alone.
    if (!page.loaded) {
        page.loaded = true;
        for (auto& [label, value] : read.fields) {
            // Indexing creates an empty entry for a label not seen before, so the stored value
            // moves in; text typed while the read was under way is not empty and wins.
            std::string& typed = page.typed[label];
            if (typed.empty()) typed = std::move(value);
        }
        if (page.ssDevId.empty()) page.ssDevId = std::move(read.ssDevId);
        if (page.ssDevPassword.empty()) page.ssDevPassword = std::move(read.ssDevPassword);
    }
    // However many reads were asked for meanwhile, they come down to this one. The flag is cleared
    // first so that the new read starts with no repeat pending.
    if (check.again) {
        check.again = false;
        readProviders(page);
    }
}

// Reads the stored logins and keys on a job (after asking the keyring again, when the user asked
// to); one read at a time, and another once it is back when one is asked for meanwhile.
void readProviders(CoverPanelState& page, bool lookAtKeyring) QN_REQUIRES(uiThread) {
    ProviderCheck& check = page.providers;
    // Set whether or not the job starts, so that drawCoverArtPanel, which looks at this flag every
    // frame, does not ask again each time.
    check.asked = true;
    if (check.reading) {
        // The read under way may already have passed a value that was saved since, so its answer
        // cannot be trusted to include it. The repeat does not look at the keyring afresh; the
        // button that asks for that is disabled during a read.
        check.again = true;
        return;
    }
    check.reading = true;
    const bool started = covers::runCoverJob([lookAtKeyring] {
        if (lookAtKeyring) credentials::lookAtKeyring();
        // The capture's initializer runs here, on the job, so the slow reading is finished before
        // anything is posted. Calling readStoredLogins inside the posted body would move the
        // keyring wait to the UI thread.
        ui::postToMainThread([read = readStoredLogins()]() QN_REQUIRES(uiThread) {
            takeStoredLogins(coverPanelState(), read);
        });
    });
    // No answer will come to clear the flag, and leaving it set would block all later reads.
    if (!started) check.reading = false;
}

// A save's outcome: the confirmation, or the keyring's reason when it refused.
struct SaveOutcome {
    bool saved = false;
    std::string error;
};

// Saves (or signs out) on a job, as the keyring may wait; `told` tells the outcome on the UI
// thread, and the providers are read again after it.
void saveOnJob(std::function<SaveOutcome()> save, std::function<void(const SaveOutcome&)> told)
    QN_REQUIRES(uiThread) {
    CoverPanelState& page = coverPanelState();
    // A count and not a flag, because a second save can be started while the first is still on its
    // job.
    ++page.providers.savesUnderway;
    const bool started = covers::runCoverJob([save = std::move(save), told = std::move(told)] {
        // As in readProviders, save() runs in the capture's initializer, on the job; the posted
        // body only handles its outcome.
        ui::postToMainThread([outcome = save(), told]() QN_REQUIRES(uiThread) {
            CoverPanelState& shown = coverPanelState();
            // Counting down and starting the next read happen in the same UI-thread call, so no
            // frame falls between them in which the page looks idle with outdated logins.
            --shown.providers.savesUnderway;
            told(outcome);
            // Read again after a refused save too, so the cards show what is really stored.
            readProviders(shown);
        });
    });
    // The posted body that would have counted down never runs, so the count is taken back here.
    if (!started) --page.providers.savesUnderway;
}

// Clearing the quota record drops the provider's pause and counts along with the old keys. A
// refused save leaves them as they are, since the old keys still apply.
void reportSave(const SaveOutcome& outcome, Provider provider, const char* done) {
    if (!outcome.saved) {
        pushStatus(outcome.error);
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
    // The title is the key here and the child window's id below, so two cards must not share one.
    // A reference into a std::map stays valid if entries are added while the body runs.
    float& height = page.cardHeights[title];
    // A card drawn for the first time has height 0 from the map and starts at three rows until it
    // has been measured.
    if (!(height > 0.0f)) height = 3.0f * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild(title, ImVec2(0.0f, height), true,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened |
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    headingText(title);
    ImGui::Spacing();
    body();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The cursor stands one item spacing below the last item, so that gap is taken off and the
    // bottom padding added: cursor 208, spacing 8 and padding 12 give 212. The result is used in
    // the next frame, so a card that grows is cut off for one frame.
    height = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::Spacing();
}

void drawLibraryScrape(CoverPanelState& page) {
    // Taken once, so that the bar, its text and the title in this frame come from one reading of
    // the status.
    const covers::ScrapeStatus status = covers::scrapeStatus();
    if (status.running) {
        // The total can be 0 while running, which would divide by zero; the bar then stays empty.
        // With 1 of 4 checked it is 0.25.
        const float fraction = status.total > 0 ? static_cast<float>(status.checked) / static_cast<float>(status.total)
                                                : 0.0f;
        const std::string overlay = std::to_string(status.checked) + " / " + std::to_string(status.total) + "  (" +
                                    std::to_string(status.updated) + " updated)";
        ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), overlay.c_str());
        if (!status.currentTitle.empty()) ui::textDisabledWrapped(status.currentTitle);
        if (ImGui::Button("Cancel scrape")) covers::cancelScrape();
    } else {
        // Until the stored logins are read the button waits, without telling the user to add one.
        const bool none = page.providers.configured.empty();
        if (none && page.providers.known) {
            ui::textDisabledWrapped("Add " + covers::credentialsText() + " below to scrape covers.");
        }
        ImGui::BeginDisabled(none);
        // Whether every provider is paused takes the keyring: the scrape starts from a job.
        if (ui::accentButton("Scrape library")) covers::runCoverJob([] { covers::scrapeLibrary(); });
        ImGui::EndDisabled();
    }
    // Outside both branches, so the last result stays visible during a new scrape for as long as
    // the status carries one.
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
        // The chooser opens by itself only when the queue grows, so after the user has closed it
        // this button is the way back to the same choices.
        page.chooser.open = true;
        page.chooser.index = 0;
    }
}

void drawDeveloperLogin(CoverPanelState& page) QN_REQUIRES(uiThread) {
    const ProviderCheck& check = page.providers;
    // There is no developer login built in: without the user's own, ScreenScraper is not asked.
    if (!check.developerLogin.configured) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    // A closed node pushes nothing, so returning without TreePop is right; only the open path
    // below reaches the pop.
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
        // The values are copied at the click, so typing on while the job runs does not change what
        // is saved. The id is trimmed, but the password goes as typed because spaces may belong to
        // it.
        saveOnJob(
            [id = trim(page.ssDevId), password = page.ssDevPassword] {
                SaveOutcome outcome;
                outcome.saved = metadata::setScreenScraperDevLogin(id, password, outcome.error);
                return outcome;
            },
            [](const SaveOutcome& outcome) {
                if (!outcome.saved) pushStatus(outcome.error);
            });
    }
    ImGui::TreePop();
}

// A provider's card as its record describes it; ScreenScraper's also holds its developer login.
void drawProviderCard(CoverPanelState& page, const covers::ProviderRecord& provider) QN_REQUIRES(uiThread) {
    const covers::ProviderCard& card = provider.card;
    ui::textDisabledWrapped(card.note);
    for (const covers::CardField& field : card.fields) {
        // The label is both the ImGui id and the key into typed, and the widget edits that map
        // entry directly.
        ui::inputTextWithHint(field.label, field.hint, &page.typed[field.label],
                              field.masked ? ImGuiInputTextFlags_Password : 0, ui::scale(field.width));
    }
    if (ImGui::Button(card.saveButton)) {
        // Collected in the order of card.fields, which is the order in which the record's save
        // function gets its values; reordering the fields of a record means changing its save as
        // well.
        std::vector<std::string> typed;
        for (const covers::CardField& field : card.fields) typed.push_back(page.typed[field.label]);
        saveOnJob(
            [save = card.save, typed = std::move(typed)] {
                SaveOutcome outcome;
                outcome.saved = save(typed, outcome.error);
                return outcome;
            },
            [which = provider.provider, done = card.saved](const SaveOutcome& outcome) {
                reportSave(outcome, which, done);
            });
    }
    // Comes from the last read, not from the fields: emptying the user name leaves the button in
    // place, and it goes once a read finds nothing stored.
    const std::vector<Provider>& signedIn = page.providers.signedIn;
    if (card.signOutButton && std::find(signedIn.begin(), signedIn.end(), provider.provider) != signedIn.end()) {
        ImGui::SameLine();
        if (ImGui::Button(card.signOutButton)) {
            // Later reads do not touch the fields, so without this the old login would stay on
            // screen and the next save would store it again.
            for (const covers::CardField& field : card.fields) page.typed[field.label].clear();
            saveOnJob(
                [signOut = card.signOut] {
                    SaveOutcome outcome;
                    outcome.saved = signOut(outcome.error);
                    return outcome;
                },
                [](const SaveOutcome& outcome) {
                    if (!outcome.saved) pushStatus(outcome.error);
                });
        }
    }
    quotaLine(provider.provider);
    if (provider.provider == Provider::ScreenScraper) drawDeveloperLogin(page);
}

void drawRegionPriority(CoverPanelState& page) {
    ui::textDisabledWrapped("Covers and titles from the first region win. Drag with the arrows to reorder.");
    std::vector<std::string>& codes = page.regionPriority;
    for (size_t i = 0; i < codes.size(); ++i) {
        // The arrow buttons have the same labels in each row, so the row number is needed to tell
        // their ids apart.
        ImGui::PushID(static_cast<int>(i));
        bool moved = false;
        ImGui::BeginDisabled(i == 0);
        // The swap changes the list while it is being drawn. With us, eu, jp, pressing down on the
        // first row makes its text below read eu at once, and the next row shows us.
        if (ImGui::ArrowButton("up", ImGuiDir_Up)) moved = moveRegion(codes, i, -1);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(i + 1 == codes.size());
        if (ImGui::ArrowButton("down", ImGuiDir_Down)) moved = moveRegion(codes, i, 1);
        ImGui::EndDisabled();
        // The whole order is stored, and only in a frame where a code really moved.
        if (moved) metadata::setRegionPriority(codes);
        ImGui::SameLine();
        ImGui::Text("%zu. %s", i + 1, metadata::regionDisplayName(codes[i]).c_str());
        ImGui::PopID();
    }
}

void drawAutomaticMatching() {
    // The checkbox works on a local copy read from the settings each frame, so the page holds no
    // second value that could drift from the stored one.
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
        // Only queues the question; clearScrapedCovers is called when the user answers with the
        // action button. The last argument marks the message as dangerous.
        ui::showAction("Clear scraped covers",
                       "Remove every cover and match Quarn saved for your games? Image files beside your games are "
                       "not deleted.",
                       "Clear scraped covers", clearScrapedCovers, true);
    }
}

}  // namespace

CoverPanelState& coverPanelState() {
    // The state has no lock, so a job must not call this directly; it posts to the UI thread and
    // asks for the state there.
    QN_ASSERT(onUiThread(), "UI thread");
    static CoverPanelState state;
    return state;
}

std::string quotaStatusLine(Provider provider) {
    const covers::QuotaStatus quota = covers::quotaStatus(provider);
    std::vector<std::string> parts;
    // Availability decides, not the presence of a blocking time, so a pause whose end has passed
    // is not mentioned.
    if (!covers::isAvailable(provider)) {
        std::string until = quota.blockedUntil ? covers::formatLocalTime(*quota.blockedUntil) : std::string();
        // The word "later" stands in both when no end is recorded and when the time cannot be
        // formatted.
        std::string pause = "Paused until " + (until.empty() ? std::string("later") : until);
        if (!quota.reason.empty()) pause += " (" + quota.reason + ")";
        parts.push_back(std::move(pause));
    }
    // Needs both numbers: 5 used without a known limit says nothing.
    if (quota.used && quota.limit) {
        parts.push_back("Used today: " + std::to_string(*quota.used) + "/" + std::to_string(*quota.limit));
    }
    // The record's label decides whether the remaining count is shown, so a provider without one
    // stays silent even when a count was recorded.
    if (const char* label = covers::providerRecord(provider).remainingLabel; label && quota.remaining) {
        parts.push_back(label + std::to_string(*quota.remaining));
    }
    return join(parts, " \u00B7 ");
}

bool moveRegion(std::vector<std::string>& codes, size_t index, int delta) {
    // Covers the empty list as well, where even index 0 is out of range.
    if (index >= codes.size()) return false;
    // With three codes, index 0 cannot go up and index 2 cannot go down, as 2 + 1 reaches the
    // size. Only the sign of delta counts, so a larger step still moves one place.
    if (delta < 0 ? index == 0 : index + 1 >= codes.size()) return false;
    std::swap(codes[index], codes[delta < 0 ? index - 1 : index + 1]);
    return true;
}

void drawCoverArtPanel() QN_REQUIRES(uiThread) {
    CoverPanelState& page = coverPanelState();
    if (!page.providers.asked) readProviders(page);
    // Loaded while the page's copy is empty; from then on the arrows change that copy and write it
    // out, and the setting is not read back.
    if (page.regionPriority.empty()) page.regionPriority = metadata::regionPriority();

    headingText("Cover Art and Metadata");
    if (!page.providers.known) ui::textDisabledWrapped("Reading your saved logins and keys...");
    if (!page.providers.keyringProblem.empty()) {
        ui::textWrapped(page.providers.keyringProblem);
        // The keyring is asked again only when the user asks (once a service is started or installed).
        ImGui::BeginDisabled(page.providers.reading);
        // Passing true makes the job look at the keyring afresh before it reads. Plain reads go by
        // what the last look found.
        if (ImGui::Button("Check again##keyring")) readProviders(page, true);
        ImGui::EndDisabled();
    }
    ui::textDisabledWrapped("Scrape library looks for covers beside your games first, then " +
                            covers::askingOrderText() + ", using whichever keys you've saved.");
    ImGui::Spacing();

    // sectionCard calls the body before it returns, so the cards' lambdas may capture locals by
    // reference.
    sectionCard(page, "Library scrape", [&] { drawLibraryScrape(page); });
    // Counted each frame, so the card disappears in the first frame after the last choice is
    // resolved.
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
