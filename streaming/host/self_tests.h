#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::host {

// The host's own checks of its seat rules and relay framing, run on the calling thread without
// network or devices. Returns the number of checks (10); the label of each failed one is appended.
int32_t runSelfTests(std::vector<std::string>& failures);

}  // namespace qn::host
