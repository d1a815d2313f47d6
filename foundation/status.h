#pragma once
// Transient status lines that jobs and screens post and the frame loop shows while fresh.
#include <deque>
#include <string>
#include <vector>

#include "foundation/guarded.h"

namespace qn {

// How much a line matters to the user: a problem (a change refused, a save that failed) stays on
// the status line while it is fresh, whatever news comes after it; only a newer problem takes
// its place.
enum class StatusWeight { News, Problem };

struct StatusMessage {
    double time = 0;  // seconds since 1970 UTC
    std::string text;
    StatusWeight weight = StatusWeight::News;
};

// Keeps the six newest lines, news making room before problems. Safe from any thread.
void pushStatus(const std::string& text);
void pushProblem(const std::string& text);
// Copies of the lines younger than 8 seconds, oldest first.
std::vector<StatusMessage> recentStatus();

namespace detail {

// The queue behind pushStatus and recentStatus, with the clock reading passed in so its rules
// can be checked without waiting.
struct StatusQueue {
    Guarded<std::deque<StatusMessage>> messages;  // oldest first, at most six
};

void pushStatusAt(StatusQueue& queue, double now, const std::string& text,
                  StatusWeight weight = StatusWeight::News);
std::vector<StatusMessage> recentStatusAt(StatusQueue& queue, double now);

}  // namespace detail
}  // namespace qn
