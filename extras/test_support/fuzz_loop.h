/*
 * Feeds generated input to parsers and stops at the first broken rule. extrasFuzzTargets pairs
 * sample texts with a check, FuzzInputs turns the samples into new inputs, and runFuzzRounds gives
 * every target one input per round and gathers counts, times and the failure in a FuzzReport. The
 * two functions at the end differ only in when they stop. One generator serves all targets, so
 * adding, removing or reordering targets or samples changes the inputs that follow for the same
 * seed. Some targets work on the shared recommendations state and the support cache file, so
 * nothing else may use those meanwhile.
 */
#pragma once
// For tests and benchmarks: a fuzz loop over the extras' parsers of outside data. Inputs come from a
// fixed seed, so a failure repeats: mutations of small valid samples (flipped and inserted bytes,
// JSON tokens, cut and repeated stretches), very deep nesting, long runs of pattern characters and
// invalid UTF-8. Each target checks what must hold for any input and names the first thing that
// did not.
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "extras/achievements_summary.h"
#include "extras/recommendations.h"
#include "extras/recommendations_state.h"
#include "extras/suggestions.h"
#include "extras/support.h"
#include "foundation/paths.h"
#include "foundation/web_address.h"

namespace qn::test {

// The loop catches no exceptions, so one thrown by run ends the whole loop without a report;
// problems have to come back as text.
struct FuzzTarget {
    std::string name;
    // Needs at least one entry, since the generator picks one by index. Empty texts are fine.
    std::vector<std::string> samples;
    // "" when the input was handled as it must be, else what went wrong.
    std::function<std::string(const std::string& input)> run;
};

// The two vectors have one element per target, in the order of the target list. A failing input is
// included in the counts and times.
struct FuzzReport {
    uint64_t inputs = 0;
    std::vector<uint64_t> perTarget;
    std::vector<double> secondsPerTarget;
    std::string failure;  // the first problem with its target and input, or ""
};

// All draws come from one engine in call order, so the seed determines the sequence. An added or
// removed draw shifts every input after it.
class FuzzInputs {
public:
    explicit FuzzInputs(uint64_t seed) : rng_(seed) {}

    std::string next(const std::vector<std::string>& samples) {
        // Seven in ten inputs are mutated samples, which stay close enough to valid text to get
        // deep into a parser; the other three kinds get one in ten each.
        switch (below(10)) {
        case 0: return deepNesting();
        case 1: return longRun();
        // 0 to 63 bytes, so the empty input comes up here too.
        case 2: return randomBytes(below(64));
        default: return mutate(samples[below(samples.size())]);
        }
    }

private:
    // Gives 0 to n - 1, and 0 for n = 0 instead of dividing by zero; a caller must not use that 0
    // as an index into something empty. A plain remainder is used because the standard fixes the
    // numbers of mt19937_64 but not the algorithms of its distributions.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }

    // Pieces with a meaning to at least one target: JSON and HTML syntax, field names, words from
    // titles. The numbers test conversions: 18446744073709551616 is 2^64, one more than uint64_t
    // holds, and 1e999 is beyond a double.
    std::string token() {
        static const char* const tokens[] = {
            "{", "}", "[", "]", "\"", ":", ",", "null", "true", "false", "0", "-1", "3.9", "1e999", "-1e999",
            "18446744073709551616", "\"User\"", "\"Success\"", "\"message\"", "\"RecentAchievements\"", "\"Title\"",
            "\"games\"", "\"id\"", "\"title\"", "\"url\"", "\"steamAppId\"", "\"affiliate\"", "\"remoteUrl\"",
            "\\u0000", "\\ud800", "\xC3\x28", "\xFF\xFE", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xEF\xBB\xBF",
            "(", ")", "[!]", "&", "the ", " edition", "game of the year", "director's cut", "\xE2\x84\xA2", "\n",
            "<!--", "-->", "<h3>", "</h3>", "<p>", "</p>", "<br/>", "<a href=\"", "\">", "class=\"app-card\"",
            "<meta property=\"og:title\" content=\"", "<img alt=\"Screenshot image\" srcset=\"", "&#x", "&#",
            ";", "&amp;", "&nbsp;", "\"listing\"", "\"screenshots\"", "\"rating\"",
        };
        return tokens[below(std::size(tokens))];
    }

    // Takes the sample by value, so the shared samples stay intact. One to eight steps build on
    // each other, and an early cut can leave nothing for the later ones to work on.
    std::string mutate(std::string text) {
        const size_t steps = 1 + below(8);
        for (size_t i = 0; i < steps; ++i) {
            // May equal the size, which insert, erase and substr accept as the end; any larger
            // position would throw.
            const size_t at = below(text.size() + 1);
            switch (below(6)) {
            case 0:
                // An earlier step may have emptied the text, and then there is no byte to
                // overwrite.
                if (!text.empty()) text[below(text.size())] = static_cast<char>(rng_());
                break;
            case 1: text.insert(at, 1, static_cast<char>(rng_())); break;
            case 2: text.insert(at, token()); break;
            // Removes up to 15 bytes; erase stops at the end of the text by itself.
            case 3: text.erase(at, below(16)); break;
            // substr makes a copy first, so inserting a part of the text into itself is well
            // defined.
            case 4: text.insert(at, text.substr(below(text.size() + 1), below(64))); break;
            // Cuts the text at a random length, from nothing to all of it; it does not grow here.
            default: text.resize(below(text.size() + 1)); break;
            }
        }
        return text;
    }

    std::string deepNesting() {
        // 1000 to 200999 levels, enough to exhaust the stack of a parser that calls itself once
        // per level without a limit. The longest opener has 22 bytes, so the openers alone can
        // reach about 4.4 MB.
        const size_t depth = 1000 + below(200000);
        static const char* const openers[] = {"[", "{\"a\":", "{\"RecentAchievements\":", "{\"games\":"};
        const std::string opener = openers[below(std::size(openers))];
        // Half of the inputs put the nesting where a user summary has its achievements, so that
        // parser is tested below its top level too.
        std::string text = below(2) ? "{\"User\": \"u\", \"RecentAchievements\": " : "";
        text.reserve(depth * opener.size() + 16);
        for (size_t i = 0; i < depth; ++i) text += opener;
        // Closing happens half of the time, so a parser meets both a sudden end and the long way
        // back up. The brace of the summary prefix is not closed in either case.
        if (below(2)) text += std::string(depth, opener == "[" ? ']' : '}');
        return text;
    }

    // Up to a megabyte of one piece: unclosed tags, comments and references among them.
    std::string longRun() {
        // Many of these open something that is not closed, so a pattern that scans ahead from
        // every start to the end of the text would take quadratic time and show up in the target's
        // seconds.
        static const char* const pieces[] = {"(", "[", ")", "(a", "the ", "&", "\xC3", "director", "\\b", "<!--", "<h3",
                                             "<a href=\"", "<p>", "class=\"app-card ", "<img alt=\"Screenshot image\" ",
                                             "&#x1F600", "<meta property=\"og:title\" content=\"x\""};
        const std::string piece = pieces[below(std::size(pieces))];
        // 1000 to 1049575 bytes. The last piece may go past that by less than its own length,
        // which the reserve below allows for.
        const size_t bytes = 1000 + below(1 << 20);
        std::string text;
        text.reserve(bytes + piece.size());
        while (text.size() < bytes) text += piece;
        return text;
    }

    std::string randomBytes(size_t length) {
        std::string text(length, '\0');
        // The cast keeps the low byte, so all 256 values can occur, zero included.
        for (char& c : text) c = static_cast<char>(rng_());
        return text;
    }

    std::mt19937_64 rng_;
};

// The extras' own targets: the RetroAchievements summary, the recommendations document, the title
// key, the maker's pages and the support cache.
inline std::vector<FuzzTarget> extrasFuzzTargets() {
    std::vector<FuzzTarget> targets;
    targets.push_back({"parseUserSummary",
                       {R"j({"User":"Player","TotalPoints":"1200","TotalSoftcorePoints":3.9,"Rank":5,"TotalRanked":9,)j"
                        R"j("Motto":" m ","UserPic":"/UserPic/Player.png","RecentAchievements":{"1":{"2":{"ID":2,)j"
                        R"j("Title":"T","Points":"5","HardcoreAchieved":"1","BadgeName":"001","DateAwarded":)j"
                        R"j("2020-01-02 03:04:05"}},"3":{"Title":"D","DateAwarded":"2019-01-01 00:00:00"}}})j",
                        R"j({"Success":false,"Error":"Invalid API key","message":"m"})j"},
                       [](const std::string& input) -> std::string {
                           // The status follows from the input's length, so a repeated input meets
                           // the same status again. An input of 122 bytes gives index 2 and thus
                           // 401. 200 stands twice to give the success path a larger share.
                           static const int32_t statuses[] = {200, 200, 401, 429, 500, -1};
                           std::string error;
                           const auto summary =
                               achievements::parseUserSummary(input, statuses[input.size() % 6], error);
                           if (!summary && error.empty()) return "no summary and no error text";
                           if (summary) {
                               for (const achievements::Unlock& unlock : summary->recentUnlocks) {
                                   if (unlock.title.empty()) return "an unlock without a title";
                               }
                           }
                           return {};
                       }});
    targets.push_back({"parseFile",
                       {R"j({"version":1,"remoteUrl":"https://r/x.json","affiliate":{"gog":"","gmg":"{url}"},)j"
                        R"j("games":[{"id":"a","title":"A (USA)","url":"https://s/a","store":"gmg","steamAppId":5,)j"
                        R"j("cover":"https://c/a.png","tags":["x","y"],"similarTo":["B"],"blurb":"b"},)j"
                        R"j({"id":"b","title":"B","url":"https://s/b"}]})j",
                        R"j({"games":{"k":{"id":"k","title":"K","url":"u","cover":"file:///etc/passwd"}}})j"},
                       [](const std::string& input) -> std::string {
                           // Copied because parseFile works on the shared state. The lock is a
                           // temporary that ends with this statement, so it is not held during the
                           // call below.
                           const std::vector<recs::Recommendation> before = recs::state().lock()->entries;
                           const bool accepted = recs::parseFile(input);
                           const auto locked = recs::state().lock();
                           const recs::State& s = *locked;
                           if (!accepted) {
                               if (s.entries.size() != before.size()) return "a rejected document changed the entries";
                               return {};
                           }
                           // Accepting a document means it gave at least one usable entry; one
                           // without entries has to be rejected.
                           if (s.entries.empty()) return "an accepted document without entries";
                           for (const recs::Recommendation& entry : s.entries) {
                               if (entry.id.empty() || entry.title.empty() || entry.url.empty())
                                   return "an entry without id, title or url";
                               // An entry may go without a cover. The second sample has a file
                               // address there, which must not get through.
                               if (!entry.cover.empty() && !isWebAddress(entry.cover)) return "a cover that is no web address";
                           }
                           return {};
                       }});
    targets.push_back({"normalizeTitle",
                       {"The Witcher 3: Wild Hunt - Game of the Year Edition", "Super Metroid (USA) [!]",
                        "Ratchet & Clank\xE2\x84\xA2", "Death Stranding Director's Cut", "Pok\xC3\xA9mon Red"},
                       [](const std::string& input) -> std::string {
                           // Checks single bytes, so one left over from a multi-byte letter, as in
                           // the last sample, is caught as well.
                           for (const char c : recs::normalizeTitle(input)) {
                               if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "a key byte outside a-z 0-9";
                           }
                           return {};
                       }});
    // The adjacent literals join into one string, so this list holds a single sample with two
    // cards; a comma between the lines would split it into fragments.
    const std::vector<std::string> homePages = {
        R"(<div class="app-card"><h3>Tiles &amp; <b>More</b></h3><p>Match.</p><a href="#x">x</a>)"
        R"(<a href="https://play.google.com/store/apps/details?id=com.a">Get</a></div><!-- c -->)"
        R"(<div class="card app-card"><h3>Notes</h3><a href="./notes">Read</a></div>)"};
    // One joined sample again, shared by the parsePlayListing and htmlToText targets.
    const std::vector<std::string> listingPages = {
        R"(<meta property="og:title" content="Tiles - Apps on Google Play"><meta property="og:image" content="https://i/a.png">)"
        R"(<meta name="description" content="S &lt;b&gt;"><div data-g-id="description">A<br>B</p><p>C</div>)"
        R"(<img alt="Screenshot image" srcset="https://i/1.png 1x" src="https://i/0.png"><img alt="Screenshot image" )"
        R"(src="https://i/1.png"><div aria-label="Rated 4.5 stars"></div>)"
        R"(<a href="/store/apps/dev?id=1"> <span>Prentil &amp; Co</span></a>)"};
    // Bytes at or below the blank are what trimming removes.
    const auto trimmed = [](const std::string& text) {
        // Without the casts, bytes from 0x80 up would be negative where char is signed, and text
        // that starts or ends with a UTF-8 letter would count as untrimmed.
        return text.empty() || (static_cast<unsigned char>(text.front()) > 0x20 &&
                                static_cast<unsigned char>(text.back()) > 0x20);
    };
    targets.push_back({"parseAppCards", homePages, [](const std::string& input) -> std::string {
                           for (const support::AppCard& card : support::parseAppCards(input)) {
                               if (card.link.empty()) return "a card without a link";
                           }
                           return {};
                       }});
    targets.push_back({"parsePlayListing", listingPages, [](const std::string& input) -> std::string {
                           const support::Listing listing = support::parsePlayListing(input);
                           if (listing.name.empty() && (!listing.icon.empty() || !listing.screenshots.empty()))
                               return "a listing without a name that has more";
                           // -1 is the one negative value allowed, as the mark for no rating.
                           // Writing the test as not >= 0 also catches NaN, which would pass a
                           // plain < 0.
                           if (listing.rating != -1 && !(listing.rating >= 0)) return "a negative rating";
                           std::set<std::string> seen;
                           for (const std::string& shot : listing.screenshots) {
                               if (shot.empty()) return "an empty screenshot address";
                               // insert reports false in second when the address is already in the
                               // set.
                               if (!seen.insert(shot).second) return "a repeated screenshot";
                           }
                           return {};
                       }});
    // Captures trimmed by value, because the target is used long after this function has returned.
    targets.push_back({"htmlToText", listingPages, [trimmed](const std::string& input) -> std::string {
                           const std::string text = support::htmlToText(input);
                           // Holds because every replacement is shorter than its source: a
                           // four-byte br tag becomes one line break, a paragraph end with the
                           // next opening tag two.
                           if (text.size() > input.size()) return "the text grew";
                           if (!trimmed(text)) return "blanks left at an end";
                           return {};
                       }});
    targets.push_back({"decodeEntities", {"&amp;&lt;&#65;&#x1F600;&copy;&#0;&nbsp;", "a &b; &#xD800; &#1114112;"},
                       [](const std::string& input) -> std::string {
                           const std::string text = support::decodeEntities(input);
                           // Even the longest output, four bytes of UTF-8, comes from a longer
                           // reference such as &#x1F600; with its nine bytes.
                           if (text.size() > input.size()) return "the text grew";
                           if (input.find('&') == std::string::npos && text != input) return "text without references changed";
                           return {};
                       }});
    targets.push_back({"loadCache",
                       {R"j([{"title":"A","blurb":"b","playId":"p","appStoreId":"1","listing":{"name":"N","icon":"i",)j"
                        R"j("summary":"s","description":"d","developer":"D","rating":-1.0,"screenshots":["x",2]}},)j"
                        R"j({"title":""},{"title":"B"}])j"},
                       [](const std::string& input) -> std::string {
                           // loadCache reads from the cache path, so the input has to go through
                           // the file. This overwrites the cache there, and the write counts
                           // towards the measured time. A failed write is reported, or the load
                           // would check an older input.
                           if (!writeFileAtomic(support::cachePath(), input)) return "the cache file could not be written";
                           std::vector<support::App> apps;
                           support::loadCache(apps);
                           for (const support::App& app : apps) {
                               if (app.title.empty()) return "an app without a title";
                           }
                           return {};
                       }});
    return targets;
}

// Runs the targets in turn, one generated input each, until the time is up or a target fails.
// Runs every target in turn until `keepGoing(rounds done)` says stop, or the first problem.
template <typename KeepGoing>
FuzzReport runFuzzRounds(const std::vector<FuzzTarget>& targets, uint64_t seed, KeepGoing keepGoing) {
    using Clock = std::chrono::steady_clock;
    FuzzReport report;
    // Sized before the loop, since the counters are reached by target index; a target that was
    // never run keeps its zeros.
    report.perTarget.assign(targets.size(), 0);
    report.secondsPerTarget.assign(targets.size(), 0.0);
    FuzzInputs inputs(seed);
    // Asked only between rounds, so a started round is finished unless a target fails, and all
    // targets get the same number of inputs. If the first answer is no, the report stays empty.
    for (uint64_t round = 0; keepGoing(round); ++round) {
        for (size_t i = 0; i < targets.size(); ++i) {
            // Made before the clock starts, so the seconds measure the target and not the
            // generator.
            const std::string input = inputs.next(targets[i].samples);
            const auto start = Clock::now();
            const std::string problem = targets[i].run(input);
            report.secondsPerTarget[i] += std::chrono::duration<double>(Clock::now() - start).count();
            ++report.perTarget[i];
            ++report.inputs;
            if (!problem.empty()) {
                // Holds only the first 120 bytes, as they are, so they may be unprintable. The
                // whole input can be made again by running the same targets with the same seed.
                report.failure = targets[i].name + ": " + problem + " (input of " + std::to_string(input.size()) +
                                 " bytes, starting " + input.substr(0, 120) + ")";
                return report;
            }
        }
    }
    return report;
}

// A fixed number of rounds: the same inputs on every machine, however loaded (for tests).
inline FuzzReport runFuzzLoop(const std::vector<FuzzTarget>& targets, uint64_t rounds, uint64_t seed) {
    // Three rounds over the eight targets above make 24 inputs, unless one fails.
    return runFuzzRounds(targets, seed, [rounds](uint64_t done) { return done < rounds; });
}

// As many rounds as fit in the time given (for benchmarks).
inline FuzzReport runFuzzLoopFor(const std::vector<FuzzTarget>& targets, double seconds, uint64_t seed) {
    using Clock = std::chrono::steady_clock;
    // The end is fixed once, before the first round. The cast is needed because a duration in
    // fractional seconds does not convert implicitly to the clock's usual integer ticks.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The round number is ignored. The same seed gives the same sequence as in runFuzzLoop; the
    // speed of the machine decides only how far it gets, and the last round may run past the end.
    return runFuzzRounds(targets, seed, [end](uint64_t) { return Clock::now() < end; });
}

}  // namespace qn::test
