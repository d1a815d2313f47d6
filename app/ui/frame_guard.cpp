/*
 * Runs one frame's drawing inside a catch for JSON exceptions; when one escapes, the unfinished
 * ImGui stacks are unwound first, and only then is the failure logged and put in a message.
 */
#include "app/ui/frame_guard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/ui/messages.h"
#include "foundation/log.h"

namespace qn::ui {
namespace {

void logRecovery(void*, const char* format, ...) {
    // A longer text is cut to 511 characters and the terminator.
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    log(std::string("Frame recovered: ") + line);
}

}  // namespace

void drawGuardingStoreErrors(const std::function<void()>& draw) {
    try {
        draw();
    } catch (const nlohmann::json::exception& error) {
        // Without this, the Begin and Push calls left open would trip ImGui's end-of-frame checks.
        ImGui::ErrorCheckEndFrameRecover(logRecovery);
        log(std::string("A change could not be stored: ") + error.what());
        showMessage("Could not save the change",
                    std::string("Quarn could not save that change, so nothing was changed:\n") + error.what());
    }
}

}  // namespace qn::ui
