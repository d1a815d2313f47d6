/*
 * Runs the gamepad service in two halves. A background thread repeats pollIteration with
 * DesktopActions, which turns its requests into volume, key, window and process calls on the real
 * desktop. Once per frame, frameUpdate reads the pads again on the UI thread, passes them through
 * feedEvents and fills both the pad-key table and Dear ImGui's navigation inputs. The halves keep
 * separate pad presence and meet in atomics that callers set around a file dialog. stop must
 * follow start before the program ends, because destroying a joinable std::thread terminates the
 * process.
 */
#include "app/ui/gamepad.h"

#include <SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "app/ui/gamepad_feed.h"
#include "app/ui/gamepad_keys.h"
#include "app/ui/gamepad_poll.h"
#include "app/ui/kit_services.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/guarded.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "platform/foreground_window.h"
#include "platform/key_input.h"
#include "platform/volume.h"

namespace qn::controller {
namespace {

std::atomic<bool> running{false};
std::thread pollThread;
std::atomic<char> dialogAccelerator{'C'};
std::atomic<int> dialogDepth{0};

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An action the desktop cannot do says so once per run, in the status line and the log.
void sayUnavailableOnce(const std::string& what, const std::string& why) {
    // Holds what has been reported, keyed by what alone, so a second reason for the same action
    // stays silent. The lock goes at the end of the if condition, before the log and status calls
    // run.
    static Guarded<std::set<std::string>> said;
    if (!said.lock()->insert(what).second) return;
    log("controller: " + what + " unavailable: " + why);
    pushStatus(what + " is not available: " + why + ".");
}

class DesktopActions : public PollActions {
public:
    double now() override { return seconds(); }
    PadSnapshot readPads(bool& anyPad) override {
        // presence_ belongs to the poll thread, so its retries run apart from the UI feed's. The
        // false leaves the right stick at 0, as no combination reads it.
        return controller::readPads(readSdlPad, presence_, seconds(), false, anyPad);
    }
    void stepVolume(int direction) override {
        std::string why;
        if (!platform::stepOutputVolume(direction, why)) sayUnavailableOnce("Controller volume", why);
    }
    void stepBrightness(int step) override { stepBrightnessAsync(step); }
    void suspend() override {
        runAsync([] {
            if (auto suspendPc = ui::kitServices().suspendPc) suspendPc();
        });
    }
    std::optional<platform::ForegroundWindow> foreground() override {
        std::string why;
        if (!platform::foregroundWindowsAvailable(why)) {
            sayUnavailableOnce("Controller shortcuts in other programs", why);
            // With no window, programInFront sees process 0 and treats the front as Quarn's own,
            // so no keys or close requests go out.
            return std::nullopt;
        }
        return platform::foregroundWindow();
    }
    uint32_t ownPid() override { return platform::currentProcess(); }
    bool isOwnDialogProgram(uint32_t pid) override {
        return pid != 0 && platform::parentProcess(pid) == platform::currentProcess();
    }
    std::string processName(uint32_t pid) override {
        // The name is looked up once while the same process stays in front, since programInFront
        // may ask for it on each pass.
        if (pid != cachedPid_) {
            cachedPid_ = pid;
            cachedName_ = platform::processImageName(pid);
        }
        return cachedName_;
    }
    void sendKeyChord(const std::vector<uint16_t>& modifiers, uint16_t key) override {
        if (!platform::sendKeyChord(modifiers, key)) {
            sayUnavailableOnce("Controller keys to other programs", "keys cannot be sent on this desktop");
        }
    }
    void typeText(const std::string& text) override { platform::typeText(text); }
    void pause(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    void askToClose(uint64_t window) override { platform::askWindowToClose(window); }
    bool processRunning(uint32_t pid) override { return platform::processRunning(pid); }
    void terminate(uint32_t pid) override { platform::killProcess(pid); }
    void restoreMainWindow() override {
        // Windows belong to the UI thread; it brings the main window back at the start of its next frame.
        ui::postToMainThread([]() QN_REQUIRES(uiThread) {
            SDL_Window* window = ui::windowState().window;
            if (window == nullptr) return;
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
            SDL_RaiseWindow(window);
        });
    }
    void log(const std::string& line) override { qn::log(line); }
    int fileDialogDepth() override { return dialogDepth.load(); }
    char dialogAccelerator() override { return controller::dialogAccelerator.load(); }
    std::string homeFolder() override {
        const char* home = std::getenv("HOME");
        return home != nullptr ? home : "";
    }

private:
    PadPresenceSet presence_{};
    uint32_t cachedPid_ = 0;
    std::string cachedName_;
};

void pollLoop() {
    DesktopActions actions;
    PollState state;
    while (running.load()) {
        const bool anyPad = pollIteration(state, actions);
        if (!running.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(anyPad ? 16 : 250));
    }
}

}  // namespace

void start() {
    // exchange lets one caller through: a second start while running returns here, because
    // assigning to a pollThread that is still joinable would terminate the program.
    if (running.exchange(true)) return;
    // The combinations work whichever program is in front, so pads are read without focus too.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    pollThread = std::thread(pollLoop);
}

void stop() {
    // Clearing the flag first lets the loop end; the join then waits for the pass or sleep in
    // progress. A second stop finds the flag false and does nothing.
    if (running.exchange(false) && pollThread.joinable()) pollThread.join();
}

void frameUpdate() QN_REQUIRES(uiThread) {
    ImGuiIO& io = ImGui::GetIO();
    FeedState& feed = feedState();
    bool anyPad = false;
    const PadSnapshot pad = readPads(readSdlPad, feed.presence, seconds(), true, anyPad);
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    // start allows background events, so SDL reports pads without focus too; this check keeps
    // presses meant for another program out of the interface. Remote keys still count.
    const bool padCounts = SDL_GetKeyboardFocus() != nullptr;
    const PadKeyEvents events = feedEvents(pad, padCounts, feed);
    for (int i = 0; i < kPadKeyCount; ++i) setPadKey(kFirstPadKey + i, events[static_cast<size_t>(i)].down,
                                                     events[static_cast<size_t>(i)].value);
    // Must follow the loop that sets the keys: it turns their down flags into the held times that
    // padKeyDown and padKeyPressed read.
    advancePadKeys(io.DeltaTime);

    auto nav = [&](ImGuiNavInput input, int key) {
        const PadKeyEvent& e = events[static_cast<size_t>(key - kFirstPadKey)];
        io.NavInputs[input] = e.down ? e.value : 0.0f;
    };
    nav(ImGuiNavInput_Activate, PadFaceDown);
    nav(ImGuiNavInput_Cancel, PadFaceRight);
    nav(ImGuiNavInput_Menu, PadFaceLeft);
    nav(ImGuiNavInput_Input, PadFaceUp);
    nav(ImGuiNavInput_DpadLeft, PadDpadLeft);
    nav(ImGuiNavInput_DpadRight, PadDpadRight);
    nav(ImGuiNavInput_DpadUp, PadDpadUp);
    nav(ImGuiNavInput_DpadDown, PadDpadDown);
    nav(ImGuiNavInput_LStickLeft, PadLStickLeft);
    nav(ImGuiNavInput_LStickRight, PadLStickRight);
    nav(ImGuiNavInput_LStickUp, PadLStickUp);
    nav(ImGuiNavInput_LStickDown, PadLStickDown);
    // L1 and R1 each feed two inputs. feedEvents withholds them during a combination, so View + L1
    // lowers the volume without moving the focus.
    nav(ImGuiNavInput_FocusPrev, PadL1);
    nav(ImGuiNavInput_TweakSlow, PadL1);
    nav(ImGuiNavInput_FocusNext, PadR1);
    nav(ImGuiNavInput_TweakFast, PadR1);
}

bool buttonTapped(bool start) QN_REQUIRES(uiThread) {
    const ComboState& combo = feedState().combo;
    return start ? combo.startTapped : combo.backTapped;
}

void beginFileDialog(char accelerator) {
    // Stored before the count rises, so a poll pass that sees the dialog open also sees its
    // letter.
    dialogAccelerator.store(accelerator);
    dialogDepth.fetch_add(1);
}

void endFileDialog() {
    dialogDepth.fetch_sub(1);
}

int fileDialogDepth() {
    return dialogDepth.load();
}

}  // namespace qn::controller

namespace qn {

void stepBrightnessAsync(int step) {
    // Ended once it ran, or when it never runs because the program is ending.
    static Guarded<JobHandle> previous;
    // The lock is kept across the check and the start, so two callers cannot both find the last
    // step ended and start two jobs.
    const auto last = previous.lock();
    if (!last->ended()) return;
    *last = runAsync([step] {
        if (auto stepBrightness = ui::kitServices().stepBrightness) stepBrightness(step);
    });
}

}  // namespace qn
