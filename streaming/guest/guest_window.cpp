/*
 * Runs the guest's window as a single loop on one thread. Events come first: input is forwarded to
 * ImGui, and notices posted by other threads arrive as SDL events that set a flag or call the app.
 * Each drawn frame then uploads a waiting picture, lays out and paints the window, builds the
 * controls with ImGui, presents the result and publishes the keyboard state. The window must be
 * open before events are handled or frames drawn, and closing it ends the app's work before the
 * textures, ImGui and the GL context go.
 */
#include "streaming/guest/guest_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <GL/gl.h>

#include <algorithm>
#include <mutex>

#include "app/ui/app_icon.h"
#include "app/ui/fonts.h"
#include "app/ui/imgui_compat.h"
#include "app/ui/imgui_window.h"
#include "app/ui/screenshot.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "foundation/contracts.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/invite_line.h"
#include "streaming/guest/pad_input.h"
#include "streaming/guest/settings_window.h"
#include "streaming/guest/window_paint.h"
#include "streaming/guest/window_texts.h"

namespace qn::guest {
namespace {

// The type sizes are the character heights of the design; the kit's faces are sized by their whole
// line, about a third more than the character height.
constexpr float kLinePerCharacter = 4.0f / 3.0f;

// The position in this array is the seat index itself. drawSeatBox walks nine entries and clamps
// to 8, so a change in length must be made there too.
const char* const kSeats[] = {"Next open seat", "Player 1", "Player 2", "Player 3", "Player 4",
                              "Player 5",       "Player 6", "Player 7", "Player 8"};

// Uploads pixels (4 bytes each) into the texture, making it or resizing it as needed; 0 when the
// texture cannot be made.
unsigned uploadTexture(unsigned texture, int& textureWidth, int& textureHeight, int width, int height,
                       unsigned format, const uint8_t* pixels) {
    // Errors left by earlier GL calls are drained, so the check after the upload speaks for this
    // upload alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = texture;
    if (name == 0) {
        glGenTextures(1, &name);
        if (name == 0) return 0;
        textureWidth = textureHeight = 0;
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows of 4-byte pixels are then read without padding at any width; an alignment of 8 left by
    // other code would skew odd widths.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A new texture has its stored size zeroed above, so its first picture comes this way; later
    // pictures of the same size reuse the storage.
    if (width != textureWidth || height != textureHeight) {
        // Smooth scaling both ways: the picture is rarely shown at its own size.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    }
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // The caller's old name is gone too after a failure. It must store the returned 0, which makes
    // the next call start with a fresh texture.
    if (!ok) {
        glDeleteTextures(1, &name);
        return 0;
    }
    textureWidth = width;
    textureHeight = height;
    return name;
}

uintptr_t iconTexture(int size) {
    const std::vector<uint32_t> pixels = ui::appIconPixels(size);
    int width = 0, height = 0;
    return uploadTexture(0, width, height, size, size, GL_RGBA, reinterpret_cast<const uint8_t*>(pixels.data()));
}

void deleteTexture(unsigned texture) {
    if (texture == 0) return;
    const GLuint name = texture;
    glDeleteTextures(1, &name);
}

// The newest picture of the session, copied out under its lock so the decoder is not held up
// while the copy goes to the graphics card.
void takePicture(GuestWindow& window, GuestApp& app) {
    if (!window.pictureWaiting) return;
    // Several notices handled between two frames fold into this one flag, so one copy of the
    // newest picture serves them all.
    window.pictureWaiting = false;
    int width = 0, height = 0;
    {
        MutexLock lock(app.frameLock);
        width = app.frameWidth;
        height = app.frameHeight;
        // The buffer must hold 4 bytes for each pixel, 3686400 for 1280 by 720. If it falls short
        // or the size is not set, the previous texture stays in use.
        if (width <= 0 || height <= 0 || app.framePixels.size() < static_cast<size_t>(width) * height * 4) return;
        window.pictureCopy.assign(app.framePixels.begin(), app.framePixels.begin() + static_cast<ptrdiff_t>(width) * height * 4);
    }
    window.pictureTexture = uploadTexture(window.pictureTexture, window.pictureWidth, window.pictureHeight, width,
                                          height, GL_BGRA, window.pictureCopy.data());
}

// Pasted text for ImGui: a line broken by a chat program keeps its parts apart.
const char* pastedText(void* userData) {
    auto* window = static_cast<GuestWindow*>(userData);
    char* text = SDL_GetClipboardText();
    // ImGui gets a bare pointer, so the text lives in the window until the next paste; SDL's own
    // copy is freed here.
    window->clipboard = pastedAsOneLine(text != nullptr ? text : "");
    SDL_free(text);
    return window->clipboard.c_str();
}

void loadGuestFonts(GuestWindow& window) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const float scale = static_cast<float>(window.scale);
    auto face = [&](bool bold, float size) { return ui::addTextFont(bold, size * kLinePerCharacter, scale); };
    GuestWindowFonts& fonts = window.fonts;
    // The body face is settled first because the others fall back to it and the layout reads its
    // size. 14 asks for a line of 14 * 4 / 3, about 18.7, before scaling.
    fonts.body = face(false, 14);
    if (fonts.body == nullptr) fonts.body = io.Fonts->AddFontDefault();
    fonts.title = face(true, 20);
    fonts.button = face(true, 14);
    fonts.small = face(false, 12);
    fonts.heading = face(true, 18);
    for (ImFont** font : {&fonts.title, &fonts.button, &fonts.small, &fonts.heading}) {
        if (*font == nullptr) *font = fonts.body;
    }
    io.FontDefault = fonts.body;
}

void applyGuestColours(float scale) {
    ui::applyTheme(scale);
    ImGuiStyle& style = ImGui::GetStyle();
    style.DisabledAlpha = 1.0f;  // disabled controls have colours of their own
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = floatColour(colour::kText);
    c[ImGuiCol_TextDisabled] = floatColour(colour::kDim);
    c[ImGuiCol_WindowBg] = floatColour(colour::kPanel);
    c[ImGuiCol_PopupBg] = floatColour(colour::kField);
    c[ImGuiCol_Border] = floatColour(colour::kHairline);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] = floatColour(colour::kTitleBar);
    c[ImGuiCol_FrameBg] = floatColour(colour::kField);
    c[ImGuiCol_FrameBgHovered] = floatColour(blendColor(colour::kField, colour::kBlue, 0.12f));
    c[ImGuiCol_FrameBgActive] = floatColour(blendColor(colour::kField, colour::kBlue, 0.2f));
    c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrab] = c[ImGuiCol_NavHighlight] = floatColour(colour::kBlue);
    c[ImGuiCol_SliderGrabActive] = floatColour(blendColor(colour::kBlue, 0xFFFFFF, 0.2f));
    c[ImGuiCol_Header] = c[ImGuiCol_HeaderActive] = floatColour(blendColor(colour::kField, colour::kBlue, 0.28f));
    c[ImGuiCol_HeaderHovered] = floatColour(blendColor(colour::kField, colour::kBlue, 0.18f));
    c[ImGuiCol_Button] = floatColour(colour::kField);
    c[ImGuiCol_ButtonHovered] = floatColour(blendColor(colour::kField, colour::kBlue, 0.18f));
    c[ImGuiCol_ButtonActive] = floatColour(blendColor(colour::kField, colour::kBlue, 0.28f));
    c[ImGuiCol_TextSelectedBg] = floatColour(colour::kBlue, 90);
}

// Draws either dots over an invisible button or the real text field, never both in one frame, so a
// click on the dots has to carry the focus into a later frame through focusAddress.
void drawAddressBox(GuestWindow& window, GuestApp& app, const GuestLayout& l, const BarControls& controls)
    QN_REQUIRES(uiThread) {
    const Rect& box = l.addressBox;
    const ImVec2 size(static_cast<float>(box.width()), static_cast<float>(box.height()));
    const uint32_t textColour = controls.addressEnabled ? colour::kText : colour::kSecondary;
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(box.left), static_cast<float>(box.top)));
    ImGui::BeginDisabled(!controls.addressEnabled);
    // Hidden addresses show as dots until the player clicks into the box to type.
    const bool masked = app.settings.hideAddresses && !window.addressActive && window.focusAddress == 0 &&
                        !window.address.empty();
    if (masked) {
        // The field takes the focus a frame after it is asked to.
        if (ImGui::InvisibleButton("##addressMask", size)) window.focusAddress = 2;
        std::string dots;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so skipping them gives one dot
        // per character: the two bytes of é make one.
        for (const unsigned char c : window.address) {
            if ((c & 0xC0) != 0x80) dots += "\u25CF";
        }
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImFont* font = window.fonts.body;
        draw->PushClipRect(ImVec2(static_cast<float>(box.left), static_cast<float>(box.top)),
                           ImVec2(static_cast<float>(box.right), static_cast<float>(box.bottom)), true);
        draw->AddText(font, font->FontSize, ImVec2(static_cast<float>(box.left), box.top + (size.y - font->FontSize) / 2),
                      imColour(textColour), dots.c_str());
        draw->PopClipRect();
        window.addressActive = false;
    } else {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, imColour(textColour));
        // Half of the spare height above the text centres it: a 40 pixel box with 16 pixel text
        // pads by 12.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, (size.y - ImGui::GetFontSize()) / 2));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        if (window.focusAddress > 0) ImGui::SetKeyboardFocusHere();
        const bool entered = ui::inputTextWithHint("##address", "Host IP or invite line", &window.address,
                                                   ImGuiInputTextFlags_EnterReturnsTrue, size.x);
        window.addressActive = ImGui::IsItemActive();
        // After a click the count is 2, and each frame asks for the focus again. It drops to 0
        // once the field is active, or goes 2, 1, 0 when the focus does not take, after which the
        // dots return.
        if (window.focusAddress > 0) window.focusAddress = window.addressActive ? 0 : window.focusAddress - 1;
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor(4);
        if (entered && controls.addressEnabled) joinOrLeave(window, app);
    }
    ImGui::EndDisabled();
}

void drawSeatBox(GuestWindow& window, const GuestLayout& l, const BarControls& controls) {
    const Rect& box = l.seatBox;
    const float itemHeight = static_cast<float>(scaled(30, window.scale));
    ImGui::SetCursorScreenPos(ImVec2(static_cast<float>(box.left), static_cast<float>(box.top)));
    ImGui::SetNextItemWidth(static_cast<float>(box.width()));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(static_cast<float>(scaled(10, window.scale)), (box.height() - ImGui::GetFontSize()) / 2));
    ImGui::PushStyleColor(ImGuiCol_Text, imColour(controls.seatEnabled ? colour::kText : colour::kDim));
    ImGui::BeginDisabled(!controls.seatEnabled);
    // The custom preview lets the closed box show its text in two colours, drawn further down. The
    // cast is there because that flag belongs to a separate enum in ImGui's internal header.
    const ImGuiComboFlags comboFlags = static_cast<int>(ImGuiComboFlags_CustomPreview) | ImGuiComboFlags_HeightLargest;
    if (ImGui::BeginCombo("##seat", nullptr, comboFlags)) {
        for (int i = 0; i < 9; ++i) {
            if (ImGui::Selectable(kSeats[i], i == window.seatIndex, 0,
                                  ImVec2(0, itemHeight - ImGui::GetStyle().ItemSpacing.y))) {
                window.seatIndex = i;
            }
        }
        ImGui::EndCombo();
    }
    if (ImGui::BeginComboPreview()) {
        ImGui::PushStyleColor(ImGuiCol_Text, imColour(colour::kDim));
        ImGui::TextUnformatted("Join as  ");
        ImGui::PopStyleColor();
        ImGui::SameLine(0, 0);
        ImGui::TextUnformatted(kSeats[std::clamp(window.seatIndex, 0, 8)]);
        ImGui::EndComboPreview();
    }
    ImGui::EndDisabled();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void drawBar(GuestWindow& window, GuestApp& app, const GuestLayout& l) QN_REQUIRES(uiThread) {
    const BarControls c = barControls(app.hosting, app.sessionThread.joinable(), app.playing, app.pairPending());
    drawAddressBox(window, app, l, c);
    drawSeatBox(window, l, c);
    ImFont* font = window.fonts.button;
    const double s = window.scale;
    if (pillButton("##join", c.joinCaption, l.joinButton, buttonLook(GuestButton::Join, c.joinCaption, c.joinEnabled, app.hosting),
                   c.joinEnabled, font, s)) {
        joinOrLeave(window, app);
    }
    if (pillButton("##host", c.hostCaption, l.hostButton, buttonLook(GuestButton::Host, c.hostCaption, c.hostEnabled, app.hosting),
                   c.hostEnabled, font, s)) {
        app.startHosting();
    }
    if (pillButton("##pair", "Pair", l.pairButton, buttonLook(GuestButton::Pair, "Pair", c.pairEnabled, app.hosting),
                   c.pairEnabled, font, s)) {
        app.approvePairRequest();
    }
    if (pillButton("##settings", "Settings", l.settingsButton,
                   buttonLook(GuestButton::Settings, "Settings", true, app.hosting), true, font, s)) {
        window.settingsOpen = true;
        window.settingsToFront = true;
    }
}

// Esc and I act when no text field takes the keys and no list is open.
void handleKeys(GuestApp& app) QN_REQUIRES(uiThread) {
    if (ImGui::GetIO().WantTextInput || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return;
    if (compat::isEscapePressed(false) && app.inSession()) app.leave();
    // The false turns off key repeat; with it on, a held key would flip the picture back and
    // forth.
    if (ImGui::IsKeyPressed(SDL_SCANCODE_I, false)) flipPicture(app);
}

// Hands over the key state after each drawn frame, with false beside it when the window lacks the
// input focus or a text field takes the typing.
void publishKeys(GuestWindow& window, GuestApp& app) {
    int count = 0;
    const uint8_t* state = SDL_GetKeyboardState(&count);
    const bool focused = (SDL_GetWindowFlags(window.window) & SDL_WINDOW_INPUT_FOCUS) != 0 &&
                         !ImGui::GetIO().WantTextInput;
    app.publishKeyboard(keyboardKeysFromScancodes(state, count), focused);
}

}  // namespace

void joinOrLeave(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread) {
    // No choice is made here: the button and Enter both hand the address and seat to app.start,
    // whatever state the session is in.
    app.start(window.address, window.seatIndex);
}

void flipPicture(GuestApp& app) {
    const bool on = !app.flipPicture;
    app.flipPicture = on;
    app.setStatus(on ? "Picture flipped." : "Picture flip off.");
}

bool openGuestWindow(GuestWindow& window, GuestApp& app, double displayScale, std::string& why) {
    SDL_Rect usable{0, 0, 0, 0};
    // An unknown screen size stays at zero, which skips the limit on the starting size below.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 0, 0};
    // Drawn smaller where the screen cannot hold the window's least size at the display's scale.
    const double scale = windowScaleFor(displayScale, usable.w, usable.h);
    window.scale = scale;
    auto r = [scale](double x) { return scaled(x, scale); };
    int width = r(kStartWidth), height = r(kStartHeight);
    if (usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w * 9 / 10);
        height = std::min(height, usable.h * 9 / 10);
    }
    window.window = ui::createGlWindow("Quarn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI,
                                       window.glContext, why);
    if (window.window == nullptr) return false;
    window.noticeEvent = SDL_RegisterEvents(1);
    // SDL answers -1 when its user event numbers run out. The handle goes back to null, so a later
    // closeGuestWindow returns at once.
    if (window.noticeEvent == static_cast<uint32_t>(-1)) {
        why = "no SDL event type left for the guest's notices";
        ui::destroyGlWindow(window.window, window.glContext);
        window.window = nullptr;
        return false;
    }
    SDL_SetWindowMinimumSize(window.window, r(kMinimumWidth), r(kMinimumHeight));
    ui::decorateWindow(window.window);

    // The context has to exist before the ImGui calls that follow, and the fonts and style are in
    // place before the backends start. The icons further down need the GL context made above.
    ui::createImGuiContext();
    // The keyboard and the controller belong to the game while the stream runs: Space, Enter, the
    // arrows and the pad's buttons must never press the window's buttons.
    ImGui::GetIO().ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    loadGuestFonts(window);
    applyGuestColours(static_cast<float>(scale));
    ui::startImGuiBackends(window.window, window.glContext);
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = pastedText;
    // ImGui keeps this address until its context is destroyed, so the window object must neither
    // move nor end before then.
    io.ClipboardUserData = &window;
    window.smallIcon = iconTexture(r(32));
    window.largeIcon = iconTexture(r(96));

    const uint32_t type = window.noticeEvent;
    // Captures the event type by value and touches no window state, so other threads may call it:
    // SDL_PushEvent copies the event and locks its own queue. The push also wakes the loop out of
    // SDL_WaitEventTimeout.
    app.postMessage = [type](GuestMessage message) {
        SDL_Event event{};
        event.type = type;
        event.user.code = static_cast<int32_t>(message);
        SDL_PushEvent(&event);
    };
    SDL_ShowWindow(window.window);
    return true;
}

void closeGuestWindow(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread) {
    if (window.window == nullptr) return;
    app.stopRequested = true;
    // Hosting and the session must end before postMessage is cleared, because their threads call
    // it; clearing it earlier would pull the function away under a running call.
    app.stopHosting();
    app.leave();
    app.publishKeyboard(0, false);
    app.postMessage = nullptr;  // every thread that posted has ended
    // Textures belong to the GL context, so they go while it still exists; the backends follow,
    // then ImGui's context, then the window.
    deleteTexture(window.pictureTexture);
    deleteTexture(static_cast<unsigned>(window.smallIcon));
    deleteTexture(static_cast<unsigned>(window.largeIcon));
    window.pictureTexture = 0;
    window.smallIcon = window.largeIcon = 0;
    ui::stopImGuiBackends();
    ImGui::DestroyContext();
    ui::destroyGlWindow(window.window, window.glContext);
    window.window = nullptr;
    window.glContext = nullptr;
}

void handleGuestEvent(GuestWindow& window, GuestApp& app, const SDL_Event& event) QN_REQUIRES(uiThread) {
    // Notices are the app's own and are not forwarded to ImGui. Posting moves them from the thread
    // that raised them to this one, so the calls below run on the window's thread.
    if (event.type == window.noticeEvent) {
        switch (static_cast<GuestMessage>(event.user.code)) {
        case GuestMessage::kFrameReady: window.pictureWaiting = true; break;
        case GuestMessage::kSessionEnded: app.sessionEnded(); break;
        case GuestMessage::kPairRequested: app.pairRequested(); break;
        case GuestMessage::kStatusChanged: break;  // the next frame shows it
        }
        return;
    }
    ui::forwardWindowEvent(event, window.keys);
    // A close event for another SDL window must not end the loop, hence the window id check. The
    // flag is acted on in runGuestWindow, after the queue is drained.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == SDL_GetWindowID(window.window))) {
        window.closing = true;
    }
}

bool drawGuestFrame(GuestWindow& window, GuestApp& app, const std::string& picture,
                    const std::function<void()>& input) QN_REQUIRES(uiThread) {
    takePicture(window, app);
    ui::beginBackendFrame(window.keys);
    if (input) input();
    ImGui::NewFrame();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const int width = static_cast<int>(display.x), height = static_cast<int>(display.y);
    const GuestLayout layout =
        layoutGuestWindow(window.scale, width, static_cast<int>(std::lround(window.fonts.body->FontSize)));
    paintGuestWindow(window, app, layout, width, height);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // This window covers everything, so a click in the bar must not raise it above the settings
    // window, and it has no background that would hide the painting underneath.
    ImGui::Begin("##guest", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already used the padding; popping it here keeps the zero padding away from the
    // lists opened inside.
    ImGui::PopStyleVar();
    drawBar(window, app, layout);
    drawRequestList(window, app, width, height, layout.header);
    handleKeys(app);
    ImGui::End();
    drawSettingsWindow(window, app);

    ImGui::Render();
    int drawableWidth = 0, drawableHeight = 0;
    ui::renderImGuiFrame(window.window, drawableWidth, drawableHeight);
    // The back buffer is read before it is presented, as its content is undefined after the swap.
    const bool saved = picture.empty() || saveBackBufferPng(drawableWidth, drawableHeight, picture);
    ui::presentFrame(window.window);
    publishKeys(window, app);
    // A click in a later frame answers what this one showed.
    app.pairRequestOnScreen = app.shownPairRequest;
    app.pairRequestsOnScreen = app.waitingPairRequests;
    return saved;
}

void runGuestWindow(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread) {
    const std::string screenshot = screenshotRequestPath();
    int framesDrawn = 0;
    int busyFrames = 2;  // ImGui settles input over a frame or two after each event
    while (!window.closing) {
        SDL_Event event;
        int waitMs = 0;
        if (busyFrames == 0) {
            // Idle: wake for the text cursor while typing, and when the bit rate badge is due to go.
            waitMs = ImGui::GetIO().WantTextInput ? 500 : 1000;
            if (bitrateBadgeShown(app.bitrateReportedAt, app.clock.nowMs())) waitMs = std::min(waitMs, 250);
        }
        // A wait of 0 polls without blocking. When an idle wait times out, got is false and a
        // frame is still drawn, so a quiet visible window is redrawn about once a second.
        bool got = waitMs > 0 ? SDL_WaitEventTimeout(&event, waitMs) != 0 : SDL_PollEvent(&event) != 0;
        // The whole queue is emptied first, so a burst of events costs one frame. One event sets
        // busyFrames to 2: the two frames after it leave 1 and then 0, and the loop waits again.
        while (got) {
            handleGuestEvent(window, app, event);
            busyFrames = 2;
            got = SDL_PollEvent(&event) != 0;
        }
        if (window.closing) break;
        if (!window.keys.empty()) busyFrames = std::max(busyFrames, 1);  // keys held over to the next frame
        // The screenshot is taken at a fixed frame count, so drawing must go on without events
        // until then.
        if (!screenshot.empty() && framesDrawn < kScreenshotFrame) busyFrames = std::max(busyFrames, 1);
        if (SDL_GetWindowFlags(window.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
            // Zero makes the next pass block in the wait instead of spinning. Passes skipped here
            // do not count toward the screenshot frame.
            busyFrames = 0;
            continue;
        }
        const bool keep = ++framesDrawn == kScreenshotFrame && !screenshot.empty();
        drawGuestFrame(window, app, keep ? screenshot : "");
        if (busyFrames > 0) --busyFrames;
    }
    // closeGuestWindow repeats these steps; here they end hosting and the session before the
    // caller gets control back.
    app.stopRequested = true;
    app.stopHosting();
    app.leave();
}

}  // namespace qn::guest
