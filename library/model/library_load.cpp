#include "library/model/library_load.h"

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <string>

#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/status.h"
#include "library/model/store.h"

namespace qn {
JobHandle startLibraryLoad(Store& store, std::function<void()> afterLoad) {
    auto locked = std::make_shared<std::promise<void>>();
    std::future<void> holding = locked->get_future();
    JobHandle job = runAsync([&store, afterLoad = std::move(afterLoad), locked] {
        StoreLock lock(store.mutex);
        locked->set_value();
        const auto start = std::chrono::steady_clock::now();
        bool loaded = false;
        try {
            loaded = store.load([] { return currentJobCancelled(); });
        } catch (const std::exception& error) {
            // Out of memory, most likely: the lists stay as they were, and the database as it is.
            log(std::string("The library could not be loaded: ") + error.what());
            pushStatus("Quarn could not load the library; restart it to try again.");
            return;
        }
        if (!loaded) {
            log("Library load stopped");
            return;
        }
        store.indexGames();  // here, not in the first frame that looks a game up
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        log("Library loaded: " + std::to_string(store.games.size()) + " games in " + std::to_string(ms.count()) + " ms");
        // Its changes could not be saved into a damaged file, and the games it would look at are
        // only those that could be read.
        if (store.damage()) return;
        if (afterLoad) afterLoad();
    });
    // A job that never starts (the program is ending) lets go of the promise unkept, which also
    // ends this wait.
    holding.wait();
    return job;
}

}  // namespace qn
