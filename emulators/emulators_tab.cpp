/*
 * Fills the Emulators page with a fixed notice, keeping no state.
 */
#include "emulators/emulators_tab.h"

#include "app/ui/not_available.h"

namespace qn {

void drawEmulatorsTab() {
    ui::drawNotAvailable("The Emulators page is not available in this version of Quarn yet.");
}

}  // namespace qn
