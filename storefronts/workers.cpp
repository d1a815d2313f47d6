/*
 * Starts the worker threads, falls back to the calling thread when the system refuses one, and
 * returns after joining them.
 */
#include "storefronts/workers.h"

#include <system_error>
#include <thread>
#include <vector>

#include "foundation/job_runner.h"
#include "foundation/log.h"

namespace qn::storefronts {

void runWorkers(int count, const std::function<void()>& worker, const std::string& what) {
    std::vector<std::thread> threads;
    const std::function<void()> inJob = partOfCurrentJob(worker);
    try {
        for (int i = 0; i < count; ++i) threads.emplace_back(inJob);
    } catch (const std::system_error& error) {
        // Out of threads: the calling thread takes its share.
        log(what + ": started " + std::to_string(threads.size()) + " of " + std::to_string(count) +
            " threads: " + error.what());
        worker();
    }
    // Joined after a failed start too: destroying a std::thread that is still joinable would end
    // the process.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace qn::storefronts
