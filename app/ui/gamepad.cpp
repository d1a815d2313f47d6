#include "app/ui/gamepad.h"

#include <atomic>

// The poll thread and the system-wide combos are not part of this build yet; the dialog count is.
namespace qn::controller {
namespace {
std::atomic<char> dialogAccelerator{0};
std::atomic<int> dialogDepth{0};
}  // namespace

void start() {}

void stop() {}

void frameUpdate() {}

void beginFileDialog(char accelerator) {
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
