#pragma once
// What the user hears of the input and media the host refuses. A UDP source costs a forger
// nothing, so neither the lines nor the memory of who was refused may grow with a flood: an
// address is named once a run for each kind of input, in a line of its own, while that stays a few
// lines every few seconds; beyond that one line every few seconds says how many more addresses
// were refused. The addresses already named are remembered up to a bound, the oldest forgotten
// first (a flood that passes the bound may have an old address counted again).
//
// A plain record without a lock of its own: the host keeps it under its stateMutex.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qn::host {

enum class RefusedInput { MouseKeyboard, Controller, Media };

// Why UDP input and media are refused: the address streams for no paired device.
inline constexpr const char* kNotStreamingReason = "not a paired device streaming on this network";

inline constexpr size_t kRememberedRefusals = 1024;
inline constexpr int64_t kRefusalLineWindowMs = 5000;
inline constexpr int kNamedRefusalsPerWindow = 3;

// "Blocked mouse/keyboard input from 10.77.0.2: not a paired device streaming on this network.";
// `from` is an address, or how many more were refused ("2 more addresses").
std::string refusedInputLine(RefusedInput input, const std::string& from);

class RefusalNotices {
public:
    // The address was refused this input: the lines to tell the user now (none when it was named
    // already, or when it is only counted).
    std::vector<std::string> refused(const std::string& address, RefusedInput input, int64_t nowMs);
    // The count lines whose time has come; none while nothing is counted.
    std::vector<std::string> due(int64_t nowMs);
    bool counting() const;
    size_t rememberedCount() const { return remembered_.size(); }

private:
    using Key = std::pair<int, std::string>;
    std::set<Key> remembered_;
    std::deque<Key> rememberedOrder_;  // oldest first
    bool windowOpen_ = false;
    int64_t windowStartMs_ = 0;
    int namedInWindow_ = 0;
    size_t counted_[3] = {0, 0, 0};  // per RefusedInput, not yet told
};

}  // namespace qn::host
