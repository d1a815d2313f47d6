#include "app/ui/onscreen_keyboard.h"

// The keyboard is not part of this build yet: fields register and ask in vain, and nothing is drawn.
namespace qn::input {

void registerTextTarget(std::string*) {}

void openKeyboard(std::string*, const char*, bool) {}

void drawKeyboard() {}

}  // namespace qn::input
