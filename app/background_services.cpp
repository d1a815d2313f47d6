#include "app/background_services.h"

#include <string>

#include "app/main_window.h"
#include "app/ui/messages.h"
#include "covers/scrape.h"
#include "foundation/credentials.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/task_queue.h"
#include "library/model/store.h"
#include "library/scan/orphan_games.h"
#include "romm/staging.h"
#include "streaming/host/host.h"

namespace qn {

void runStartupJob() {
    // What RomM downloads killed in an earlier run (or by a power cut) left in the game folders.
    romm::sweepStagingInGameFolders();
    bool damaged = false;
    {
        // Waits for the library's load, which holds the lock until the lists are whole.
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        damaged = store.damage().has_value();
    }
    // A damaged file takes no changes, and games of emulators whose rows could not be read are no
    // orphans: the user is asked first (library_damage.h).
    if (damaged) return;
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
    // The keyring's state, learnt once off the UI thread: the pages show it without asking.
    runAsync([] { credentials::lookAtKeyring(); });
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
