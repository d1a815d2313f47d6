/*
 * Draws the support page from a copy of the shared state, taken under its lock at the start of
 * each frame, so a background refresh can replace the app list without disturbing the drawing.
 * Presses go the other way: they write to the shared state under the lock and show from the next
 * frame on. Coming into view starts a refresh and a new order of the apps. The app window is drawn
 * last, from the same copy, and the text helpers in the support namespace are kept apart from the
 * drawing.
 */
#include "extras/pages/support_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>

#include "app/ui/image_cache.h"
#include "app/ui/web_links.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "platform/locale.h"

namespace qn {
namespace {

using support::App;
using support::SupportState;

constexpr const char* kMakersWord =
    "Quarn is made by one developer at Prentil. Trying my other apps, a Ko-fi tip or telling a friend all help keep "
    "Quarn growing. Thank you!";
constexpr const char* kTipText = "A tip on Ko-fi goes straight to supporting the developer.";
constexpr const char* kShareSentence =
    "Quarn keeps all your games in one library and streams them to your phone. Try it:";
constexpr const char* kConfirmation = "Copied a link to Quarn. Paste it in a message to a friend. Thank you!";
constexpr const char* kDeveloperFallback = "Prentil";

// What one frame draws, copied under the lock at its start.
struct Snapshot {
    std::vector<App> apps;
    bool refreshing = false;
    std::string error;
    std::string notice;
    int selectedApp = -1;
    int selectedShot = -1;
};

// The list and the selected index are copied under one lock, so the index belongs to this very
// list even if a refresh changes the shared one a moment later.
Snapshot takeSnapshot(SupportState& s) {
    MutexLock lock(s.mutex);
    return {s.apps, s.refreshing, s.error, s.notice, s.selectedApp, s.selectedShot};
}

// Addresses come from scraped pages and the cache file; the image cache reads anything that is
// not a web address as a local file, so only web addresses are asked for.
images::Lookup image(const std::string& address) QN_REQUIRES(uiThread) {
    if (!isWebAddress(address)) return {};
    return images::request(address);
}

ImVec2 scaled(float width, float height) QN_REQUIRES(uiThread) { return ImVec2(ui::scale(width), ui::scale(height)); }

// Opens the app's window, with that screenshot large (-1 for none). The app is found by title in
// the shared list, which may have changed since the frame's snapshot; the last equal title wins.
void selectApp(SupportState& s, const std::string& title, int shot) {
    MutexLock lock(s.mutex);
    int found = -1;
    for (size_t i = 0; i < s.apps.size(); ++i) {
        if (s.apps[i].title == title) found = static_cast<int>(i);
    }
    // The app has left the list since the frame began: the press is dropped and whatever was
    // selected stays selected.
    if (found < 0) return;
    s.selectedApp = found;
    s.selectedShot = shot;
}

void drawTipTab(SupportState& s, const Snapshot& snapshot) {
    ui::textWrapped(kTipText);
    ImGui::Spacing();
    const std::string tip = support::tipUrl();
    ImGui::BeginDisabled(tip.empty());
    if (ImGui::Button("Support on Ko-fi")) openWebLink(tip);
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string product = support::productUrl();
    ImGui::BeginDisabled(product.empty());
    if (ImGui::Button("Tell a friend")) {
        ui::copyToClipboard(support::shareText(product));
        MutexLock lock(s.mutex);
        // Written to the shared state, while the text below reads the snapshot, so the
        // confirmation appears in the next frame.
        s.notice = kConfirmation;
    }
    ImGui::EndDisabled();
    if (!snapshot.notice.empty()) {
        ImGui::Spacing();
        ui::textDisabledWrapped(snapshot.notice);
    }
}

void drawScreenshotStrip(SupportState& s, const App& app) QN_REQUIRES(uiThread) {
    const std::vector<std::string>& shots = app.listing.screenshots;
    if (shots.empty()) return;
    // Thumbnails, their frames and the scroll bar fill the strip's height exactly, so the strip
    // never scrolls up and down.
    const ImVec2 size = scaled(90.0f, 140.0f);
    const ImVec2 padding = scaled(2.0f, 2.0f);
    const float stripHeight = ui::scale(150.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // The scroll bar gets what the height leaves over: at scale 1 that is 150 - 140 - 2 * 2 = 6.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, stripHeight - size.y - 2 * padding.y);
    ImGui::BeginChild(("shots" + app.title).c_str(), ImVec2(0.0f, stripHeight), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    // BeginChild has already read both values, so they are dropped here and do not reach the
    // strip's contents.
    ImGui::PopStyleVar(2);
    for (size_t j = 0; j < shots.size(); ++j) {
        ImGui::PushID(static_cast<int>(j));
        const images::Lookup lookup = image(shots[j]);
        bool pressed;
        if (lookup.texture != nullptr) {
            const std::string id = "shot" + std::to_string(j);
            pressed = ImGui::ImageButtonEx(ImGui::GetID(id.c_str()), lookup.texture, size, ImVec2(0, 0), ImVec2(1, 1),
                                           padding, ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
        } else {
            // The placeholder is as large as the image button with its padding, 94 by 144 at scale
            // 1, so the strip does not shift when a picture finishes loading.
            pressed = ImGui::Button("...", ImVec2(size.x + 2 * padding.x, size.y + 2 * padding.y));
        }
        ImGui::PopID();
        ImGui::SameLine();
        if (pressed) selectApp(s, app.title, static_cast<int>(j));
    }
    ImGui::EndChild();
}

void drawAppsTab(SupportState& s, const Snapshot& snapshot) QN_REQUIRES(uiThread) {
    if (support::siteOrigin().empty()) {
        ui::textDisabledWrapped("The maker's site is not configured.");
        return;
    }
    // This list is filtered and sorted, so its positions do not match selectedApp, which counts in
    // the full list. That is why a press passes the app's title and not its index.
    const std::vector<App> shown = support::shownApps(snapshot.apps);
    if (shown.empty()) {
        if (snapshot.refreshing) {
            ImGui::TextUnformatted("Loading apps...");
            return;
        }
        ui::textDisabledWrapped(snapshot.error.empty() ? "No apps to show yet." : snapshot.error);
        if (ImGui::Button("Try again")) support::refresh();
        return;
    }
    const ImVec2 iconSize = scaled(64.0f, 64.0f);
    for (size_t i = 0; i < shown.size(); ++i) {
        const App& app = shown[i];
        // Each row has a button labelled "Get"; the row number in the ID keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        if (const images::Lookup icon = image(app.listing.icon); icon.texture != nullptr) {
            ImGui::Image(icon.texture, iconSize, ImVec2(0, 0), ImVec2(1, 1));
        } else {
            // Reserves the icon's space so that the text beside it does not move once the icon is
            // there.
            ImGui::Dummy(iconSize);
        }
        ImGui::SameLine();
        ImGui::BeginGroup();
        // The store listing's name and summary win; the app's own title and blurb stand in where
        // the listing leaves them empty.
        ImGui::TextUnformatted(app.listing.name.empty() ? app.title.c_str() : app.listing.name.c_str());
        const std::string& summary = app.listing.summary.empty() ? app.blurb : app.listing.summary;
        if (!summary.empty()) ui::textDisabledWrapped(summary);
        if (ImGui::Button("Get")) selectApp(s, app.title, -1);
        ImGui::EndGroup();
        drawScreenshotStrip(s, app);
        ImGui::EndGroup();
        ImGui::Separator();
        ImGui::PopID();
    }
    ui::textDisabledWrapped(snapshot.refreshing ? std::string("Checking for updates...")
                                                : "From " + support::siteDomain() + " and Google Play");
}

void drawAppWindow(SupportState& s, const Snapshot& snapshot) QN_REQUIRES(uiThread) {
    // Covers both no selection (-1) and an index past the end, which a refresh that shortened the
    // list can leave behind.
    if (snapshot.selectedApp < 0 || snapshot.selectedApp >= static_cast<int>(snapshot.apps.size())) return;
    const App& app = snapshot.apps[snapshot.selectedApp];
    const support::Listing& listing = app.listing;
    // Sized on first use only, so each app's window keeps the place and size the user gave it.
    ImGui::SetNextWindowSize(scaled(640.0f, 480.0f), ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin(support::appWindowTitle(app).c_str(), &open)) {
        ImGui::TextUnformatted(support::developerLine(app).c_str());
        if (ImGui::Button("Install")) {
            if (const std::string target = support::installTarget(app); !target.empty()) openWebLink(target);
        }
        ImGui::Separator();
        if (app.hasListing && !listing.summary.empty()) ui::textWrapped(listing.summary);
        ui::textWrapped(app.hasListing && !listing.description.empty() ? listing.description : app.blurb);
        const int shot = snapshot.selectedShot;
        const int count = static_cast<int>(listing.screenshots.size());
        // The index may be -1, when the window was opened with "Get", or too high for a listing
        // that now has fewer screenshots. Either way the picture and its two buttons are left out.
        if (shot >= 0 && app.hasListing && shot < count) {
            if (const images::Lookup large = image(listing.screenshots[shot]); large.texture != nullptr) {
                ImGui::Image(large.texture, scaled(280.0f, 420.0f), ImVec2(0, 0), ImVec2(1, 1));
            }
            if (ImGui::Button("Previous")) {
                MutexLock lock(s.mutex);
                // Steps from the live value, not the snapshot's, and stops at the ends: with 3
                // screenshots the index stays within 0 to 2.
                if (s.selectedShot > 0) --s.selectedShot;
            }
            ImGui::SameLine();
            if (ImGui::Button("Next")) {
                MutexLock lock(s.mutex);
                if (s.selectedShot + 1 < count) ++s.selectedShot;
            }
        }
    }
    // ImGui wants End after each Begin, even when Begin returned false because the window is
    // collapsed.
    ImGui::End();
    if (!open) {
        MutexLock lock(s.mutex);
        s.selectedApp = -1;
        s.selectedShot = -1;
    }
}

}  // namespace

namespace support {

std::vector<App> shownApps(const std::vector<App>& apps) {
    std::vector<App> shown;
    for (const App& app : apps) {
        // An app needs both a store ID and a loaded listing to be shown, so an app whose listing
        // has not arrived yet stays hidden.
        if (!app.playId.empty() && app.hasListing) shown.push_back(app);
    }
    // The sort compares an app many times, so its key must not change while the sort runs. The
    // same keys must also last from frame to frame, or the rows would jump about.
    std::sort(shown.begin(), shown.end(), [](const App& a, const App& b) { return shuffleKey(a) < shuffleKey(b); });
    return shown;
}

std::string appWindowTitle(const App& app) {
    return "Support - " + (app.hasListing && !app.listing.name.empty() ? app.listing.name : app.title);
}

std::string developerLine(const App& app) {
    if (!app.hasListing) return kDeveloperFallback;
    // One branch is a temporary, so the choice yields a new string; binding it to this reference
    // keeps it alive until the function ends.
    const std::string& developer = app.listing.developer.empty() ? std::string(kDeveloperFallback) : app.listing.developer;
    if (app.listing.rating <= 0) return developer;
    // The first call just measures. "Prentil" with a rating of 4.5 gives 7 + 4 + 3 = 14
    // characters; the buffer holds 15 for the closing null, which the resize then removes. A
    // negative result, meaning an error, counts as 0 and leads to an empty line.
    const int length = std::snprintf(nullptr, 0, "%s    %.1f", developer.c_str(), app.listing.rating);
    std::string line(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(line.data(), line.size(), "%s    %.1f", developer.c_str(), app.listing.rating);
    line.resize(line.size() - 1);
    return line;
}

std::string shareText(const std::string& productUrl) { return std::string(kShareSentence) + " " + productUrl; }

std::string currencyTabLabel() {
    const std::string symbol = platform::currencySymbol();
    // A tab needs a visible label, so a locale without a currency symbol gets the dollar sign.
    return symbol.empty() ? "$" : symbol;
}

}  // namespace support

void drawSupportPage() QN_REQUIRES(uiThread) {
    SupportState& s = support::state();
    // Not drawn in the previous frame (or never): the page comes into view, with a new order and
    // a refresh, which does nothing while one runs.
    const int frame = ImGui::GetFrameCount();
    // Last drawn in frame 100 and now in 101, the difference is 1 and the page was in view all
    // along; in frame 103 it is 3, so the page has just come back.
    if (frame - s.lastDrawnFrame > 1) {
        s.shuffleKeys.clear();
        support::refresh();
    }
    s.lastDrawnFrame = frame;

    const Snapshot snapshot = takeSnapshot(s);
    ui::textWrapped(kMakersWord);
    ImGui::Spacing();
    if (ImGui::BeginTabBar("support")) {
        if (ImGui::BeginTabItem(support::currencyTabLabel().c_str())) {
            drawTipTab(s, snapshot);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Apps")) {
            drawAppsTab(s, snapshot);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    // Called outside the tab bar, so an open app window stays up when the user switches to the
    // other tab.
    drawAppWindow(s, snapshot);
}

}  // namespace qn
