#pragma once
// Transient status lines that jobs and screens post and the frame loop shows while fresh.
#include <deque>
#include <string>
#include <vector>

#include "foundation/guarded.h"

namespace qn {

struct StatusMessage {
    double time = 0;  // seconds since 1970 UTC
    std::string text;
};

// Keeps the six newest lines. Safe from any thread.
void pushStatus(const std::string& text);
// Copies of the lines younger than 8 seconds, oldest first.
std::vector<StatusMessage> recentStatus();

namespace detail {

// The queue behind pushStatus and recentStatus, with the clock reading passed in so its rules
// can be checked without waiting.
struct StatusQueue {
    Guarded<std::deque<StatusMessage>> messages;  // oldest first, at most six
};

void pushStatusAt(StatusQueue& queue, double now, const std::string& text);
std::vector<StatusMessage> recentStatusAt(StatusQueue& queue, double now);

}  // namespace detail
}  // namespace qn
