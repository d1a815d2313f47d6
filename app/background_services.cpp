#include "app/background_services.h"

#include <string>

#include "app/main_window.h"
#include "app/ui/messages.h"
#include "covers/scrape.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/task_queue.h"
#include "library/scan/orphan_games.h"
#include "romm/staging.h"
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
    // What RomM downloads killed in an earlier run (or by a power cut) left in the game folders.
    romm::sweepStagingInGameFolders();
    covers::scrapeNewGames("launch");
}

void startBackgroundServices() {
    runAsync(runStartupJob);
}

bool stopBackgroundServices() {
    hideMainWindow();
    // The closing flag first: cover jobs write nothing more into the library, which closes next.
    covers::closeScrapeJobs();
    // Then the jobs end: those not started never start, running ones are asked to cancel (their
    // requests give up) or finish, each bounded by its request's time-out.
    const bool ended = stopJobRunner(kJobsExitWait);
    host::stop();
    return ended;
}

}  // namespace qn
