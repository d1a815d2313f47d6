#include "streaming/host/tab/streaming_tab.h"

#include "app/ui/not_available.h"

namespace qn {

void drawStreamingTab() {
    ui::drawNotAvailable("The Streaming page is not available in this version of Quarn yet.");
}

}  // namespace qn
