#include "library/model/library_load.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/status.h"
#include "library/model/store.h"

namespace qn {
namespace {

// Set by shutdown, read by the job between rows; the job may outlive whoever started it.
std::atomic<bool> stopRequested{false};

}  // namespace

void startLibraryLoad(Store& store, std::function<void()> afterLoad) {
    stopRequested = false;
    auto locked = std::make_shared<std::promise<void>>();
    std::future<void> holding = locked->get_future();
    runAsync([&store, afterLoad = std::move(afterLoad), locked] {
        std::lock_guard<StoreMutex> lock(store.mutex);
        locked->set_value();
        const auto start = std::chrono::steady_clock::now();
        bool loaded = false;
        try {
            loaded = store.load([] { return stopRequested.load(std::memory_order_relaxed); });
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
        if (afterLoad) afterLoad();
    });
    holding.wait();
}

void stopLibraryLoad() {
    stopRequested = true;
}

}  // namespace qn
