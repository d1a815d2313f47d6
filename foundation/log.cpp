#include "foundation/log.h"

namespace qn {

// Deliberately a sink: callers keep composing their lines so that a real log can be switched
// on here without touching them.
void log(const std::string& line) { (void)line; }

}  // namespace qn
