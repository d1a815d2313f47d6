#include "storefronts/sleeper.h"

#include <chrono>
#include <thread>

namespace qn::storefronts {

void sleepMilliseconds(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace qn::storefronts
