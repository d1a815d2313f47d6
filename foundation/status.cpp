#include "foundation/status.h"

#include <algorithm>

#include "foundation/ids.h"
#include "foundation/log.h"

namespace qn {
namespace {

constexpr std::size_t kKeptMessages = 6;
constexpr double kShownSeconds = 8.0;

detail::StatusQueue& statusQueue() {
    static detail::StatusQueue queue;
    return queue;
}

// Made before main, so it is destroyed after everything made later that may still post.
[[maybe_unused]] const detail::StatusQueue& statusQueueMadeEarly = statusQueue();

}  // namespace

namespace detail {

void pushStatusAt(StatusQueue& queue, double now, const std::string& text, StatusWeight weight) {
    const auto messages = queue.messages.lock();
    messages->push_back({now, text, weight});
    while (messages->size() > kKeptMessages) {
        // A burst of news (a cover for each game) makes room among itself, not by a problem.
        const auto news = std::find_if(messages->begin(), messages->end(),
                                       [](const StatusMessage& m) { return m.weight == StatusWeight::News; });
        messages->erase(news != messages->end() ? news : messages->begin());
    }
}

std::vector<StatusMessage> recentStatusAt(StatusQueue& queue, double now) {
    std::vector<StatusMessage> fresh;
    const auto messages = queue.messages.lock();
    for (const auto& message : *messages) {
        // A message from "the future" (the clock was set back) stays fresh until its age by the
        // new clock reaches the limit. Old messages stay queued; only newer pushes remove them.
        if (now - message.time < kShownSeconds) fresh.push_back(message);
    }
    return fresh;
}

}  // namespace detail

void pushStatus(const std::string& text) {
    log("status: " + text);
    detail::pushStatusAt(statusQueue(), nowSeconds(), text);
}

void pushProblem(const std::string& text) {
    log("status: " + text);
    detail::pushStatusAt(statusQueue(), nowSeconds(), text, StatusWeight::Problem);
}

std::vector<StatusMessage> recentStatus() { return detail::recentStatusAt(statusQueue(), nowSeconds()); }

}  // namespace qn
