#include "app/background_services.h"

#include <string>

#include "app/main_window.h"
#include "app/ui/messages.h"
#include "app/ui/task_queue.h"
#include "covers/scrape.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "library/scan/orphan_games.h"
#include "streaming/host/host.h"

namespace qn {

void runStartupJob() {
    const int count = scanner::removeOrphanGames();
    if (count > 0) {
        log("Cleanup: removed orphaned library games count=" + std::to_string(count));
        ui::postToMainThread([count] {
            ui::showMessage("Library cleanup",
                            "Removed " + std::to_string(count) +
                                " orphan game(s) from the library. These entries referenced missing emulators and "
                                "could appear as ghost games.");
        });
    }
    covers::scrapeNewGames("launch");
}

void startBackgroundServices() {
    runAsync(runStartupJob);
}

void stopBackgroundServices() {
    hideMainWindow();
    // Cover jobs write into the library, which closes next: they end first (each after its
    // current request, whose time-out bounds the wait).
    covers::closeScrapeJobs(kCoverJobsExitWait);
    host::stop();
}

}  // namespace qn
