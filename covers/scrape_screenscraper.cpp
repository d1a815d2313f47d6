// ScreenScraper's part of scraping one game: pinned ids, the file itself, then a title search
// whose results are narrowed to one game, or left to the user when several systems remain.
#include <set>
#include <vector>

#include "covers/candidates.h"
#include "covers/console_choices.h"
#include "covers/quotas.h"
#include "covers/screenscraper_lookups.h"
#include "covers/scrape_steps.h"
#include "foundation/metadata_settings.h"
#include "foundation/paths.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"
#include "library/scan/title_queries.h"

namespace qn::covers {
namespace {

// Searches each term until one of its results agrees with the query; every result is kept.
// True when one agreed.
bool searchTerms(const std::vector<std::string>& terms, std::optional<int32_t> system, const std::string& query,
                 std::vector<Match>& results, Reach& reach) {
    // The terms are tried in order and the search stops after the first one with an agreeing
    // result. Results of earlier terms stay in the list although none agreed, so the caller has to
    // filter them again.
    for (const std::string& term : terms) {
        bool agreed = false;
        LookupFailure failure = LookupFailure::Failed;
        std::string why;  // a term that fails finds nothing; the next one is tried
        std::vector<Match> found = searchScreenScraper(term, system, "", failure, why);
        reach.add(!found.empty(), failure);
        for (Match& result : found) {
            // The title is compared before the next line moves the result away. Once one result
            // has agreed, the rest of this term's results are still added without being compared.
            agreed = agreed || titles::volumesAgree(query, result.title);
            results.push_back(std::move(result));
        }
        if (agreed) return true;
    }
    return false;
}

// Copies the matches of one system in their given order; an empty list means that none is on it.
std::vector<Match> onSystem(const std::vector<Match>& matches, int32_t system) {
    std::vector<Match> kept;
    for (const Match& match : matches) {
        if (match.systemId == system) kept.push_back(match);
    }
    return kept;
}

// Asks for the full record of a match already chosen, using its own system rather than the one in
// the facts. An empty answer leaves the outcome without a match.
std::optional<Match> gameInfoOf(const Match& pick, const ScrapeFacts& facts, Reach& reach) {
    return screenScraperGameInfo(pick.gameId, pick.systemId, pick.title, facts.regionHint, reach);
}

// The game among the search results: by title key, the only agreeing one, or a clear best score
// (on the game's system first).
std::optional<Match> pickResult(const std::vector<Match>& results, const std::vector<Match>& agreeing,
                                const ScrapeFacts& facts) {
    const std::set<std::string> keys = {titles::searchWords(facts.query)};
    if (std::optional<Match> pick = pickByTitleKey(results, keys, facts.system.value_or(0), facts.system.has_value())) {
        return pick;
    }
    // A lone agreeing result wins whatever its system is: if the facts say system 5 and the only
    // agreeing result is on system 7, that one is taken.
    if (agreeing.size() == 1) return agreeing.front();
    if (!facts.system) return bestByTitleScore(facts.query, agreeing, 1, false);
    // From here at least two results agree, or none. The known system gets the first say, and the
    // last line scores all agreeing results again when that system gives no winner.
    const std::vector<Match> sameSystem = onSystem(agreeing, *facts.system);
    if (sameSystem.size() == 1) return sameSystem.front();
    if (std::optional<Match> pick = bestByTitleScore(facts.query, sameSystem, 1, false)) return pick;
    return bestByTitleScore(facts.query, agreeing, 1, false);
}

// Gathers results, drops repeats, then tries to settle on one game. Only when both the pick and
// the separate title lookup find nothing do the ambiguous choices come into play.
ScreenScraperOutcome searchByTitle(const ScrapeFacts& facts, Reach& reach) {
    ScreenScraperOutcome outcome;
    const std::vector<std::string> terms = titles::searchCandidates(facts.title, facts.stem);
    std::vector<Match> gathered;
    // Without a known system the search here is skipped altogether. When the search on the system
    // brings no agreement, the next line repeats the terms across systems and adds to the same
    // list, so a game may be gathered twice.
    const bool agreedOnSystem = facts.system && searchTerms(terms, facts.system, facts.query, gathered, reach);
    if (!agreedOnSystem) searchTerms(terms, std::nullopt, facts.query, gathered, reach);

    std::vector<Match> results;
    std::set<std::string> seen;
    for (Match& match : gathered) {
        // The key joins both ids, so one game id on two systems stays two results. The dash keeps
        // game 12 on system 3 ("12-3") apart from game 1 on system 23 ("1-23").
        if (!seen.insert(std::to_string(match.gameId) + "-" + std::to_string(match.systemId)).second) continue;
        if (facts.storeGame && facts.system && match.systemId != *facts.system) continue;
        results.push_back(std::move(match));
    }
    std::vector<Match> agreeing;
    for (const Match& match : results) {
        // Built from the list without repeats, because pickResult treats exactly one agreeing
        // entry as a decision and a repeat would spoil that count.
        if (titles::volumesAgree(facts.query, match.title)) agreeing.push_back(match);
    }

    // A pick ends the search even if its full record can't be fetched; no other candidate is tried
    // then.
    if (std::optional<Match> pick = pickResult(results, agreeing, facts)) {
        outcome.match = gameInfoOf(*pick, facts, reach);
        return outcome;
    }
    if (std::optional<Match> found = findScreenScraperByTitle(facts.query, facts.system, facts.storeGame, reach)) {
        outcome.match = gameInfoOf(*found, facts, reach);
        return outcome;
    }

    std::vector<Match> choices = agreeing;
    if (facts.system) {
        // Narrows only if something remains, so agreeing results on other systems are still
        // offered when the known system has none.
        if (std::vector<Match> same = onSystem(agreeing, *facts.system); !same.empty()) choices = std::move(same);
    }
    if (choices.empty()) return outcome;
    if (!metadata::autoSelectAmbiguity()) {
        // The match stays empty here, and choiceQueued tells the caller that the answer is left to
        // the user.
        queueConsoleChoice({facts.game.id, facts.title, facts.query, choices});
        outcome.choiceQueued = true;
        return outcome;
    }
    std::vector<Match> selection = choices;
    if (facts.system) {
        if (std::vector<Match> same = onSystem(choices, *facts.system); !same.empty()) selection = std::move(same);
    }
    std::optional<Match> pick;
    if (selection.size() == 1) pick = selection.front();
    if (!pick) pick = bestByTitleScore(facts.query, selection, 80, false);
    if (!pick) pick = bestByTitleScore(facts.query, selection, 0, true);
    outcome.match = gameInfoOf(*pick, facts, reach);
    outcome.method = "autoAmbiguousSearch";
    return outcome;
}

}  // namespace

ScreenScraperOutcome askScreenScraper(const ScrapeFacts& facts, Reach& reach) {
    const Game& game = facts.game;
    // Any of these conditions gives an empty outcome before a request is made, so reach stays
    // untouched.
    if (!screenScraperUserConfigured() || !isAvailable(Provider::ScreenScraper) || game.screenScraperSelectionSkipped) {
        return {};
    }
    ScreenScraperOutcome outcome;
    // Both ids are needed. A pinned game returns even when its lookup finds nothing, so a failed
    // request never replaces the pin with a searched game.
    if (game.screenScraperGameId && game.screenScraperSystemId) {
        outcome.match = screenScraperGameInfo(*game.screenScraperGameId, *game.screenScraperSystemId, facts.title,
                                              facts.regionHint, reach);
        outcome.method = "pinned";
        return outcome;
    }
    // A RomM game not on this computer has no file to look at.
    if (facts.system && !isRommVirtualPath(game.romPath) && fileExists(game.romPath)) {
        // The assignment inside the condition stores the answer and tests it at once. The first
        // try passes true and counts as a hash match, the second passes false and counts as a file
        // name match; a miss leaves the match empty for the next step.
        if ((outcome.match = screenScraperRomInfo(game.romPath, *facts.system, facts.regionHint, true, reach))) {
            outcome.method = "hash";
            return outcome;
        }
        if ((outcome.match = screenScraperRomInfo(game.romPath, *facts.system, facts.regionHint, false, reach))) {
            outcome.method = "exactFilename";
            return outcome;
        }
    }
    return searchByTitle(facts, reach);
}

}  // namespace qn::covers
