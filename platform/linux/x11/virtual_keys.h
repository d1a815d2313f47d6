#pragma once
// Windows virtual-key numbers, the numbering players' keys and the controller shortcuts are
// written in, as X key symbols.
#include <X11/X.h>

#include <cstdint>

namespace qn::platform {

// NoSymbol for a number with no key of its own.
KeySym virtualKeySymbol(uint16_t virtualKey);

}  // namespace qn::platform
