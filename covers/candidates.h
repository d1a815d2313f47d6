#pragma once
// How a list of candidates is narrowed to one: a title similarity score, the best score when it
// stands clear of the next, and the first candidate whose title key is accepted, preferring the
// game's own system. Pure functions; any thread.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "covers/providers.h"

namespace qn::covers {

// How well the title fits the query (both trimmed and lower-cased): equal, prefix and contained
// texts, shared words and sequel numbers raise it, missing numbers and extra words lower it. An
// equal title of three or more words scores 505; the score may be negative.
int titleScore(const std::string& query, const std::string& title);

// The candidate with the highest titleScore (the earlier one of equal scores). With takeBest
// always that one; otherwise only when its score is above 0 and it leads the second by at least
// the margin (or is alone).
std::optional<Match> bestByTitleScore(const std::string& query, const std::vector<Match>& candidates, int margin,
                                      bool takeBest);

// The first candidate whose searchWords title is one of the accepted keys. With hasSystem the
// first accepted one on that system; when none is, but some candidate at all is on it, none: an
// equal title on another system must not beat a near one on the right system.
std::optional<Match> pickByTitleKey(const std::vector<Match>& candidates, const std::set<std::string>& acceptedKeys,
                                    int systemId, bool hasSystem);

}  // namespace qn::covers
