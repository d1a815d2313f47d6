#pragma once
// Transient status lines that jobs and screens post and the frame loop shows while fresh.
#include <string>
#include <vector>

namespace qn {

struct StatusMessage {
    double time = 0;  // seconds since 1970 UTC
    std::string text;
};

// Keeps the six newest lines. Safe from any thread.
void pushStatus(const std::string& text);
// Copies of the lines younger than 8 seconds, oldest first.
std::vector<StatusMessage> recentStatus();

}  // namespace qn
