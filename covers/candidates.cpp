/*
 * Narrows a list of search results to at most one, along two separate paths. One adds and
 * subtracts points for each title against the query, ranks the totals and takes the leader when it
 * is far enough ahead; the other turns titles into keys, keeps those in an accepted set and then
 * weighs the system. Both hand back a copy, so the result outlives the caller's list.
 */
#include "covers/candidates.h"

#include <algorithm>
#include <utility>

#include "foundation/text.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"

namespace qn::covers {

int titleScore(const std::string& query, const std::string& title) {
    const std::string a = toLower(trim(query));
    const std::string b = toLower(trim(title));
    // An empty text is found inside any other, so without this return it would collect the
    // containment points.
    if (a.empty() || b.empty()) return 0;

    int score = 0;
    if (a == b) score += 200;
    if (startsWith(b, a) || startsWith(a, b)) score += 120;
    if (b.find(a) != std::string::npos) score += 80;

    const std::set<std::string> wordsA = titles::wordSet(a);
    const std::set<std::string> wordsB = titles::wordSet(b);
    // The title inside the query earns 60 only when its words are all whole words of the query; a
    // title that merely ends in the middle of a word gets 15.
    if (a.find(b) != std::string::npos) {
        const bool allOfB = std::includes(wordsA.begin(), wordsA.end(), wordsB.begin(), wordsB.end());
        score += allOfB ? 60 : 15;
    }
    int missing = 0;
    for (const std::string& word : wordsB) {
        if (wordsA.count(word)) {
            score += 15;
        } else {
            ++missing;
        }
    }

    const std::set<std::string> numbersA = titles::numberSet(a);
    const std::set<std::string> numbersB = titles::numberSet(b);
    // Only the query's numbers are checked; a number found in the title alone costs nothing here.
    for (const std::string& number : numbersA) score += numbersB.count(number) ? 40 : -120;

    // A long query is specific enough to bear extra title words, so only one or two distinct words
    // bring the penalty.
    if (missing > 0 && wordsA.size() < 3) score -= 55 * missing;
    return score;
}

std::optional<Match> bestByTitleScore(const std::string& query, const std::vector<Match>& candidates, int margin,
                                      bool takeBest) {
    if (candidates.empty()) return std::nullopt;
    std::vector<std::pair<int, const Match*>> scored;
    scored.reserve(candidates.size());
    for (const Match& candidate : candidates) scored.emplace_back(titleScore(query, candidate.title), &candidate);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });

    if (takeBest) return *scored.front().second;
    if (scored.front().first <= 0) return std::nullopt;
    if (scored.size() == 1 || scored[0].first - scored[1].first >= margin) return *scored.front().second;
    return std::nullopt;
}

std::optional<Match> pickByTitleKey(const std::vector<Match>& candidates, const std::set<std::string>& acceptedKeys,
                                    int systemId, bool hasSystem) {
    std::vector<const Match*> accepted;
    for (const Match& candidate : candidates) {
        const std::string key = titles::searchWords(candidate.title);
        // A title without usable characters gives an empty key, which must not match even if the
        // set holds one.
        if (!key.empty() && acceptedKeys.count(key)) accepted.push_back(&candidate);
    }
    if (accepted.empty()) return std::nullopt;
    if (!hasSystem) return *accepted.front();

    for (const Match* candidate : accepted) {
        if (candidate->systemId == systemId) return *candidate;
    }
    // This looks at all candidates, not just the accepted ones.
    const bool anyOnSystem = std::any_of(candidates.begin(), candidates.end(),
                                         [&](const Match& candidate) { return candidate.systemId == systemId; });
    if (anyOnSystem) return std::nullopt;
    return *accepted.front();
}

}  // namespace qn::covers
