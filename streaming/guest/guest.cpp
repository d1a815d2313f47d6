#include "streaming/guest/guest.h"

#include <SDL.h>

#include <cstdio>

#include "app/ui/imgui_window.h"
#include "foundation/contracts.h"
#include "platform/window_system_errors.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/guest_window.h"
#include "streaming/guest/guest_settings.h"

namespace qn::guest {
namespace {

// Before the window exists the message goes to a box of its own, and to the terminal for when
// there is no desktop to show the box on.
void showStartError(const std::string& text) {
    log(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quarn", text.c_str(), nullptr);
}

}  // namespace

int run(const std::string& joinText, unsigned seat, bool logToFile) {
    assertUiThread();  // the guest's window runs on the thread that started the program
    startLog(logToFile);
    log("Quarn Linux guest started");
    // Before SDL's connection opens, so that SDL's own handler passes X errors on to ours.
    platform::catchWindowSystemErrors([](const std::string& line) { log(line); });
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        showStartError(std::string("Quarn could not open its window: ") + SDL_GetError());
        return 1;
    }
    // Like the launcher, the guest never runs where nobody can see it; --headless is for that.
    if (!ui::hasVisibleDisplay()) {
        showStartError("Quarn could not open its window: no display is available.");
        SDL_Quit();
        return 1;
    }
    int code = 0;
    {
        GuestApp app;
        app.settings = loadSettings();
        GuestWindow window;
        std::string why;
        if (!openGuestWindow(window, app, displayScale(0), why)) {
            log("OpenGL 3.3 window failed: " + why);
            showStartError("Quarn needs OpenGL 3.3.");
            code = 1;
        } else {
            if (seat >= 1 && seat <= 8) window.seatIndex = static_cast<int>(seat);
            if (!joinText.empty()) {
                window.address = joinText;
                joinOrLeave(window, app);
            }
            runGuestWindow(window, app);
            closeGuestWindow(window, app);
        }
    }
    SDL_Quit();
    return code;
}

}  // namespace qn::guest
