/*
 * Ranks the recommended games against the user's library. suggestionsFor builds an index of
 * normalised titles and Steam ids under the store's lock, takes a copy of the entries, and hands
 * both to rank, which changes no shared list. The result is kept in the state as the shown list,
 * and findSuggestion looks only there, so it finds nothing before the first ranking. Titles on
 * both sides go through normalizeTitle, since owned and recommended games are matched by comparing
 * those keys.
 */
#include "extras/suggestions.h"

#include <re2/re2.h>

#include <algorithm>

#include "extras/recommendation_actions.h"
#include "extras/recommendations_state.h"
#include "foundation/text.h"
#include "library/model/store.h"

namespace qn::recs {
namespace {

// The patterns work on bytes (Latin-1 mode): the text is already lower case, and a byte of a
// non-ASCII character is never a word character. RE2 runs in linear time without recursion, so a
// title of any length is safe.
RE2::Options latin1() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

struct Patterns {
    const RE2 brackets{R"(\([^)]*\)|\[[^\]]*\])", latin1()};
    // "." of the original rule: any byte but a line break.
    const RE2 editions{
        R"(\b(game of the year|goty|definitive|complete|enhanced|ultimate|deluxe|anniversary|remastered|)"
        R"(director[^\n\r]?s cut|final cut)\b( edition)?)",
        latin1()};
    const RE2 fillers{R"(\b(edition|the)\b)", latin1()};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// The state as its lock hands it out.
const std::string& cachedKey(State& s, const std::string& displayTitle) {
    // A key depends on the title alone, so a stored one never goes stale. The reference stays
    // valid while other titles are added, because std::map does not move its elements.
    auto found = s.titleKeys.find(displayTitle);
    if (found == s.titleKeys.end()) found = s.titleKeys.emplace(displayTitle, normalizeTitle(displayTitle)).first;
    return found->second;
}

bool owned(const Recommendation& entry, const OwnedIndex& index) {
    if (entry.steamAppId && index.steamAppIds.count(*entry.steamAppId)) return true;
    return index.titles.count(normalizeTitle(entry.title)) > 0;
}

}  // namespace

// Example: "The Witcher 3: Wild Hunt - Game of the Year Edition" becomes "witcher3wildhunt". The
// edition words go before the fillers, because removing "the" first would break up "game of the
// year".
std::string normalizeTitle(const std::string& title) {
    const Patterns& p = patterns();
    std::string text = toLower(title);
    RE2::GlobalReplace(&text, p.brackets, " ");
    for (const char* mark : {"\u2122", "\u00AE", "\u00A9"}) text = replaceAll(std::move(text), mark, "");
    text = replaceAll(std::move(text), "&", " and ");
    RE2::GlobalReplace(&text, p.editions, " ");
    RE2::GlobalReplace(&text, p.fillers, " ");
    std::string key;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

std::vector<Suggestion> rank(const std::vector<Recommendation>& entries, const OwnedIndex& index,
                             const std::set<std::string>& dismissed) {
    const size_t n = entries.size();
    // Collected in a pass of its own, since an owned entry further down the list also lends its
    // tags to those above it.
    std::set<std::string> ownedTags;
    for (const Recommendation& entry : entries) {
        if (owned(entry, index)) ownedTags.insert(entry.tags.begin(), entry.tags.end());
    }
    std::vector<Suggestion> result;
    for (size_t i = 0; i < n; ++i) {
        const Recommendation& entry = entries[i];
        if (dismissed.count(entry.id)) continue;
        if (entry.steamAppId && index.steamAppIds.count(*entry.steamAppId)) continue;
        if (index.titles.count(normalizeTitle(entry.title))) continue;

        // The place in the list gives at most 0.1, less than a single shared tag: with four
        // entries the first gets 0.1 and the last 0.025. With a played similar game (5), an owned
        // unplayed one (3) and two shared tags (2), the first would reach 10.1.
        double score = static_cast<double>(n - i) / (10.0 * static_cast<double>(n));
        const std::string* playedTitle = nullptr;
        const std::string* ownedTitle = nullptr;
        const std::string* tagNoted = nullptr;
        for (const std::string& similar : entry.similarTo) {
            const auto found = index.titles.find(normalizeTitle(similar));
            if (found == index.titles.end()) continue;
            score += 3.0;
            if (index.played.count(found->first)) {
                score += 2.0;
                if (!playedTitle) playedTitle = &found->second;
            }
            if (!ownedTitle) ownedTitle = &found->second;
        }
        for (const std::string& tag : entry.tags) {
            if (!ownedTags.count(tag)) continue;
            score += 1.0;
            if (!tagNoted) tagNoted = &tag;
        }
        Suggestion suggestion;
        static_cast<Recommendation&>(suggestion) = entry;
        // A played game is named ahead of an owned one even when it comes later in similarTo.
        if (playedTitle) {
            suggestion.reason = "Because you play " + *playedTitle;
        } else if (ownedTitle) {
            suggestion.reason = "Because you have " + *ownedTitle;
        } else if (tagNoted) {
            suggestion.reason = "Like other " + *tagNoted + " games you own";
        } else {
            suggestion.reason = "Staff pick on " + storeDisplayName(entry.store);
        }
        suggestion.score = score;
        result.push_back(std::move(suggestion));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Suggestion& a, const Suggestion& b) { return a.score > b.score; });
    return result;
}

std::vector<Suggestion> suggestionsFor(Store& store) {
    StoreLock storeLock(store.mutex);
    std::vector<Recommendation> entries;
    OwnedIndex index;
    {
        const auto s = state().lock();
        // Copied so that ranking can run without the state's lock while a fetch replaces the
        // entries.
        entries = s->entries;
        for (const Game& game : store.games) {
            const std::string displayTitle = game.displayTitle();
            const std::string& key = cachedKey(*s, displayTitle);
            // An empty key would make all titles that normalise to nothing count as the same game.
            if (key.empty()) continue;
            // emplace keeps the first title for a key; a second copy of the game can still mark it
            // as played.
            index.titles.emplace(key, displayTitle);
            if (game.lastPlayed) index.played.insert(key);
            if (game.librarySourceID == "steam") {
                if (const auto id = parseInt(game.storefrontGameID)) index.steamAppIds.insert(*id);
            }
        }
    }
    std::vector<Suggestion> ranked = rank(entries, index, loadDismissed());
    state().lock()->shown = ranked;
    return ranked;
}

std::optional<Suggestion> findSuggestion(const std::string& id) {
    const auto s = state().lock();
    for (const Suggestion& suggestion : s->shown) {
        if (suggestion.id == id) return suggestion;
    }
    return std::nullopt;
}

}  // namespace qn::recs
