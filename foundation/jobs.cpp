#include "foundation/jobs.h"

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "foundation/log.h"

namespace qn {

void runAsync(std::function<void()> job) {
    // The thread owns the job, so whatever it captured is destroyed on that thread.
    std::thread([job = std::move(job)]() mutable {
        try {
            job();  // an empty job throws std::bad_function_call, handled like any failure
        } catch (const std::exception& error) {
            log(std::string("background job failed: ") + error.what());
        } catch (...) {
            log("background job failed");
        }
    }).detach();
}

}  // namespace qn
