#pragma once
// The fixed help topics of the Help menu.
#include <vector>

namespace qn {

struct HelpTopic {
    const char* title;
    const char* body;
};

// In menu order.
const std::vector<HelpTopic>& helpTopics();

}  // namespace qn
