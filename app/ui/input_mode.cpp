#include "app/ui/input_mode.h"

// Controller mode and its shortcuts are not part of this build yet; the interface stays in
// mouse-and-keyboard mode, with ImGui's own gamepad navigation.
namespace qn::input {

void updateInputMode() {}

void gamepadShortcuts() {}

}  // namespace qn::input
