#pragma once
// Games that ScreenScraper found on several systems, waiting for the user to say which one is
// theirs. The queue lives in memory only, one entry per game in the order first asked; its own
// lock guards every access. Where both are needed, the store lock is taken first.
#include <cstddef>
#include <string>
#include <vector>

#include "covers/providers.h"

namespace qn::covers {

struct ConsoleChoice {
    std::string gameId;
    std::string title;  // the game's display title when it was queued
    std::string query;  // the text that was searched
    std::vector<Match> candidates;  // "screenscraper" results with their ids, platform and title
};

// Appends the choice, or replaces title, query and candidates of the game's entry in its place.
void queueConsoleChoice(const ConsoleChoice& choice);
// A copy of the queue.
std::vector<ConsoleChoice> pendingConsoleChoices();
// The queue's length, for screens that show only how many wait.
size_t pendingConsoleChoiceCount();
// Removes every entry of the game (the user answered for it).
void removeConsoleChoices(const std::string& gameId);
// Empties the queue.
void clearConsoleChoices();

}  // namespace qn::covers
