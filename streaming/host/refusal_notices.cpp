/*
 * Decides which refusals the user hears of, and words the lines. The first refusal of an address
 * for a kind of input is remembered, then either named or added to a count, depending on the
 * current time window. Ripe counts become lines in due, which refused calls too; a remembered
 * refusal returns before that, so counts also rely on due being called on its own.
 */
#include "streaming/host/refusal_notices.h"

namespace qn::host {

namespace {

const char* inputWords(RefusedInput input) {
    switch (input) {
        case RefusedInput::MouseKeyboard: return "mouse/keyboard input";
        case RefusedInput::Controller: return "controller input";
        case RefusedInput::Media: break;
    }
    return "picture/sound requests";
}

}  // namespace

std::string refusedInputLine(RefusedInput input, const std::string& from) {
    return std::string("Blocked ") + inputWords(input) + " from " + from + ": " + kNotStreamingReason + ".";
}

std::vector<std::string> RefusalNotices::refused(const std::string& address, RefusedInput input, int64_t nowMs) {
    Key key{static_cast<int>(input), address};
    if (!remembered_.insert(key).second) return {};
    rememberedOrder_.push_back(std::move(key));
    if (rememberedOrder_.size() > kRememberedRefusals) {
        remembered_.erase(rememberedOrder_.front());
        rememberedOrder_.pop_front();
    }
    // Has to run before the window is renewed: a fresh start time would make due see no time
    // elapsed and hold the count back.
    std::vector<std::string> lines = due(nowMs);
    if (!windowOpen_ || nowMs - windowStartMs_ >= kRefusalLineWindowMs) {
        windowOpen_ = true;
        windowStartMs_ = nowMs;
        namedInWindow_ = 0;
    }
    if (namedInWindow_ < kNamedRefusalsPerWindow) {
        ++namedInWindow_;
        lines.push_back(refusedInputLine(input, address));
    } else {
        ++counted_[static_cast<int>(input)];
    }
    return lines;
}

std::vector<std::string> RefusalNotices::due(int64_t nowMs) {
    std::vector<std::string> lines;
    if (!counting() || nowMs - windowStartMs_ < kRefusalLineWindowMs) return lines;
    for (RefusedInput input : {RefusedInput::MouseKeyboard, RefusedInput::Controller, RefusedInput::Media}) {
        size_t& count = counted_[static_cast<int>(input)];
        if (count == 0) continue;
        const std::string more = std::to_string(count) + (count == 1 ? " more address" : " more addresses");
        lines.push_back(refusedInputLine(input, more));
        count = 0;
    }
    // The count was a line of its own: what comes in the next few seconds is counted again.
    windowStartMs_ = nowMs;
    // Five new addresses at 0 ms give three named lines; if due reports the other two at 5000 ms,
    // new ones are only counted until 10000 ms.
    namedInWindow_ = kNamedRefusalsPerWindow;
    return lines;
}

bool RefusalNotices::counting() const {
    return counted_[0] + counted_[1] + counted_[2] > 0;
}

}  // namespace qn::host
