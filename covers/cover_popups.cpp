#include "covers/cover_popups.h"

namespace qn {

// No cover search exists in this build, so no popup is ever open.
void drawCoverPopups() {}

}  // namespace qn
