/*
 * Draws the settings window anew in each frame and writes changes straight through to the settings
 * file. A control starts from the value in app.settings and hands an edit to a setter, which
 * stores it and saves; the next frame then shows what was stored. The layout is in unscaled units
 * measured from below the title bar and is turned into pixels with the window's scale. Both ways
 * of closing meet in one block after the ImGui window has ended.
 */
#include "streaming/guest/settings_window.h"

#include <imgui.h>

#include <string>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/guest_window_state.h"
#include "streaming/guest/guest_settings.h"
#include "streaming/guest/window_paint.h"

namespace qn::guest {
namespace {

void save(const GuestApp& app) QN_REQUIRES(uiThread) {
    // The window keeps working without its file; the change then lasts until the guest closes.
    if (!saveSettings(app.settings)) log("Could not save the guest settings to " + settingsPath());
}

// A text of the table in the window's client area, wrapped to its width.
void explanation(const ImVec2& at, float width, ImFont* font, const char* text) {
    ImGui::SetCursorScreenPos(at);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, floatColour(colour::kSecondary));
    // ImGui takes the wrap position relative to the window while `at` is in screen coordinates,
    // hence the subtraction: at 120 on the screen, 420 wide, in a window at 100, the text wraps at
    // 440.
    ImGui::PushTextWrapPos(at.x + width - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace

void setHideAddresses(GuestApp& app, bool hide) QN_REQUIRES(uiThread) {
    app.settings.hideAddresses = hide;
    save(app);
}

// `position` is the slider's raw value. Only the snapped one is stored, so the slider jumps to its
// step when it is next drawn.
void setBufferPosition(GuestApp& app, int position) QN_REQUIRES(uiThread) {
    app.settings.bufferMs = snapBufferMs(position);
    save(app);
}

void setTolerancePosition(GuestApp& app, int position) QN_REQUIRES(uiThread) {
    app.settings.syncToleranceMs = snapSyncToleranceMs(position);
    save(app);
}

// Sets both sound values and saves once. Address hiding is left as it is.
void resetAudio(GuestApp& app) QN_REQUIRES(uiThread) {
    app.settings.bufferMs = 40;
    app.settings.syncToleranceMs = 10;
    save(app);
}

void drawSettingsWindow(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread) {
    if (!window.settingsOpen) return;
    auto r = [&](double x) { return static_cast<float>(scaled(x, window.scale)); };
    const GuestWindowFonts& fonts = window.fonts;
    // The height of ImGui's title bar: the font size plus the frame padding above and below, so a
    // font of 16 with padding 3 gives 22. It is added to the window's height and to the origin,
    // which keeps the layout clear of the bar.
    const float titleHeight = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    // The position is set only when the window appears, so it can be dragged afterwards; the size
    // is set in every frame and so follows a change of scale.
    ImGui::SetNextWindowPos(ImVec2(r(80), r(90)), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(r(460), r(344) + titleHeight), ImGuiCond_Always);
    // Focus has to be asked for before Begin. The request is used up here, or the window would
    // take the focus again in each frame.
    if (window.settingsToFront) {
        ImGui::SetNextWindowFocus();
        window.settingsToFront = false;
    }
    bool open = true;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    if (ImGui::Begin("Quarn settings", &open, flags)) {
        const ImVec2 origin(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y + titleHeight);
        auto at = [&](double x, double y) { return ImVec2(origin.x + r(x), origin.y + r(y)); };
        GuestSettings& settings = app.settings;

        ImGui::SetCursorScreenPos(at(20, 16));
        // The checkbox flips this copy; the setting itself changes in the setter, together with
        // the save.
        bool hide = settings.hideAddresses;
        if (ImGui::Checkbox("Hide IP addresses", &hide)) setHideAddresses(app, hide);
        explanation(at(20, 44), r(420), fonts.small,
                    "Masks IP addresses for screen recordings: the address box (except while you type in it) and "
                    "every address this window and Quarn's Streaming tab show.");

        // A label over a slider that snaps, and its explanation.
        auto slider = [&](const char* id, const std::string& label, int value, int low, int high, double top,
                          void (*set)(GuestApp&, int), const char* text) {
            ImGui::SetCursorScreenPos(at(20, top));
            ImGui::TextUnformatted(label.c_str());
            ImGui::SetCursorScreenPos(at(14, top + 22));
            ImGui::SetNextItemWidth(r(432));
            // The empty format hides the slider's own number, as the label above already shows it.
            // The call returns true in a frame where the value was changed, so one drag can save
            // many times. AlwaysClamp also holds a typed value within the range.
            if (ImGui::SliderInt(id, &value, low, high, "", ImGuiSliderFlags_AlwaysClamp)) set(app, value);
            explanation(at(20, top + 54), r(420), fonts.small, text);
        };
        slider("##buffer", "Audio buffer: " + std::to_string(settings.bufferMs) + " ms", settings.bufferMs, 20, 150,
               94, setBufferPosition,
               "Sound held back before it plays, so a short Wi-Fi gap doesn't crackle. Lower is closer to the "
               "picture; raise it if the sound crackles or cuts out.");
        slider("##tolerance", "Sync tolerance: " + std::to_string(settings.syncToleranceMs) + " ms",
               settings.syncToleranceMs, 0, 100, 194, setTolerancePosition,
               "How far the sound may fall behind before Quarn skips ahead to catch up. Lower keeps it tighter to "
               "the picture; raise it if you hear small skips.");

        const ImVec2 note = at(20, 296);
        // Centres the small text in the 32-unit height of the buttons beside it: at scale 1 a
        // 12-pixel font starts 10 pixels down.
        ImGui::SetCursorScreenPos(ImVec2(note.x, note.y + (r(32) - fonts.small->FontSize) / 2));
        ImGui::PushFont(fonts.small);
        ImGui::PushStyleColor(ImGuiCol_Text, floatColour(colour::kSecondary));
        ImGui::TextUnformatted("Changes apply the next time you join.");
        ImGui::PopStyleColor();
        ImGui::PopFont();

        // Right and bottom are the truncated left and top plus the scaled size, so a button's size
        // doesn't depend on the fraction lost from its position. At scale 1 with the window at x
        // 80, the reset button spans 320 to 430.
        auto rect = [&](double x, double y, double w, double h) {
            const ImVec2 p = at(x, y);
            return Rect{static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.x) + scaled(w, window.scale),
                        static_cast<int>(p.y) + scaled(h, window.scale)};
        };
        if (pillButton("##reset", "Reset audio", rect(240, 296, 110, 32),
                       buttonLook(GuestButton::ResetAudio, "Reset audio", true, app.hosting), true, fonts.button,
                       window.scale)) {
            resetAudio(app);
        }
        if (pillButton("##close", "Close", rect(360, 296, 80, 32),
                       buttonLook(GuestButton::Close, "Close", true, app.hosting), true, fonts.button, window.scale)) {
            open = false;
        }
    }
    // ImGui requires End even when Begin returned false, so it stands outside the block.
    ImGui::End();
    // The title bar's close box and the Close button both clear `open`. With settingsOpen cleared,
    // the next call returns at its first line.
    if (!open) {
        save(app);
        window.settingsOpen = false;
    }
}

}  // namespace qn::guest
