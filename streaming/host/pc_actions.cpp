#include "streaming/host/pc_actions.h"

#include <algorithm>

#include "foundation/log.h"
#include "foundation/status.h"
#include "platform/brightness.h"
#include "platform/power.h"

// Sleep and brightness, which the controller and players can ask for whether or not a host runs.
namespace qn::host {

// The controller asks for these from any program; when the computer cannot do them the user hears
// why once per run, in the status line.
void stepBrightness(int steps) {
    // A whole range is at most 32 steps (platform::brightnessAfterStep); more would only overflow.
    const int step = std::clamp(steps, -32, 32);
    std::string why;
    if (platform::stepDisplayBrightness(step, why)) return;
    log("Brightness step " + std::to_string(step) + " did nothing: " + why);
    static bool said = false;
    if (!said) {
        said = true;
        pushStatus("Screen brightness can't be changed here: " + why + ".");
    }
}

void suspendPc() {
    std::string why;
    if (platform::suspendComputer(why)) return;
    log("Sleep request did nothing: " + why);
    pushStatus("This computer can't be put to sleep from Quarn: " + why + ".");
}

}  // namespace qn::host
