/*
 * Keeps the open console questions in one process-wide list behind a lock, with at most one entry
 * per game. Each function takes the lock for its own duration only.
 */
#include "covers/console_choices.h"

#include "foundation/guarded.h"

namespace qn::covers {
namespace {

Guarded<std::vector<ConsoleChoice>>& queue() {
    static Guarded<std::vector<ConsoleChoice>> entries;
    return entries;
}

}  // namespace

void queueConsoleChoice(const ConsoleChoice& choice) {
    const auto entries = queue().lock();
    for (ConsoleChoice& entry : *entries) {
        if (entry.gameId == choice.gameId) {
            // Overwritten in place, so a game asked about again keeps its position.
            entry.title = choice.title;
            entry.query = choice.query;
            entry.candidates = choice.candidates;
            return;
        }
    }
    entries->push_back(choice);
}

// The lock lasts until the copy is complete.
std::vector<ConsoleChoice> pendingConsoleChoices() { return *queue().lock(); }

size_t pendingConsoleChoiceCount() { return queue().lock()->size(); }

void removeConsoleChoices(const std::string& gameId) {
    std::erase_if(*queue().lock(), [&](const ConsoleChoice& entry) { return entry.gameId == gameId; });
}

void clearConsoleChoices() { queue().lock()->clear(); }

}  // namespace qn::covers
