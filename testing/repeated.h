#pragma once
// Work done again and again on a thread of its own, one round every period, until the object goes:
// what a machine on the network that means harm keeps sending, at its pace. The rounds are the
// scenario's own rhythm, not a wait for something to happen.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qn::test {

class Repeated {
public:
    Repeated(std::chrono::milliseconds period, std::function<void(int round)> work)
        : thread_([this, period, work = std::move(work)] {
              for (int round = 0; !stop_.load(); ++round) {
                  work(round);
                  const auto until = std::chrono::steady_clock::now() + period;
                  while (!stop_.load() && std::chrono::steady_clock::now() < until) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  }
              }
          }) {}
    ~Repeated() {
        stop_ = true;
        thread_.join();
    }
    Repeated(const Repeated&) = delete;
    Repeated& operator=(const Repeated&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qn::test
