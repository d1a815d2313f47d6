#pragma once
// A game beside the benchmark: one thread per core that keeps its core busy at ordinary priority,
// from construction until the object goes: a thread for each core the benchmark may run on (it
// may be given a few of the computer's, and a thread for each of the others would crowd those).
// Work that runs beside a game is measured with it, and so is its floor, so that both see the same
// load.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace qn::bench {

class BusyCores {
public:
    BusyCores() : BusyCores(platform::usableProcessors()) {}
    explicit BusyCores(int threads) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                // A game's threads are ordinary ones, whatever thread of the bench starts them.
                const sched_param ordinary{0};
                sched_setscheduler(0, SCHED_OTHER, &ordinary);
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 0);
                // Arithmetic that stays in the core's own cache, as a game's simulation mostly does.
                uint64_t x = 88172645463325252ULL;
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 4096; ++k) {
                        x ^= x << 13;
                        x ^= x >> 7;
                        x ^= x << 17;
                    }
                    sink_.fetch_add(x & 1, std::memory_order_relaxed);
                }
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

}  // namespace qn::bench
