#include "covers/console_choices.h"

#include <mutex>

namespace qn::covers {
namespace {

struct Queue {
    std::mutex mutex;
    std::vector<ConsoleChoice> entries;
};

Queue& queue() {
    static Queue instance;
    return instance;
}

}  // namespace

void queueConsoleChoice(const ConsoleChoice& choice) {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    for (ConsoleChoice& entry : q.entries) {
        if (entry.gameId == choice.gameId) {
            entry.title = choice.title;
            entry.query = choice.query;
            entry.candidates = choice.candidates;
            return;
        }
    }
    q.entries.push_back(choice);
}

std::vector<ConsoleChoice> pendingConsoleChoices() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.entries;
}

size_t pendingConsoleChoiceCount() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return q.entries.size();
}

void removeConsoleChoices(const std::string& gameId) {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    std::erase_if(q.entries, [&](const ConsoleChoice& entry) { return entry.gameId == gameId; });
}

void clearConsoleChoices() {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.entries.clear();
}

}  // namespace qn::covers
