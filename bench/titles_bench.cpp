// Title normaliser figures on a library-sized set: sorting 100,000 games in library order,
// building every search key of each title, and matching 100,000 title pairs (2,000 of each with
// --quick).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "library/model/game.h"
#include "library/scan/titles.h"

namespace {

// Builds one set of made-up games from a fixed seed, then times the title functions over it pass
// by pass and prints each pass's total and cost per operation. The set stays constant, so the sort
// works on a copy and later passes still see the generated order. Result sizes go into a shared
// counter that is printed last. A timer runs from its construction, so whatever a block prepares
// before that point is not counted.
constexpr std::size_t kTitles = 100000;
constexpr std::size_t kQuickTitles = 2000;

const char* const kFirst[] = {"Super", "Final", "Legend of", "Mega", "Clock", "Resident", "Crash",
                              "Street", "Metal", "Dark", "Pok\u00E9mon", "Star", "Dragon", "Tales of",
                              "Shin", "Grand", "Ace", "Silent", "Kingdom", "Chrono"};
const char* const kSecond[] = {"Mario", "Fantasy", "Zelda", "Man", "Tower", "Evil", "Bandicoot",
                               "Fighter", "Gear", "Souls", "Quest", "Wars", "Hearts", "Trigger",
                               "Hill", "Combat", "Theft Auto", "Symphonia", "Tensei", "Cross"};
// Entries bring their own leading space, because makeGames joins them to the name without a
// separator.
const char* const kNumbers[] = {"", "", "", " 2", " 3", " 10", " II", " III", " VII", " X", " 0",
                                " 02", " IV", " 64"};
const char* const kSubtitles[] = {"", "", "", ": The First Fear", " - Cortex Strikes Back",
                                  ": Origins", " Remake", ": Director's Cut", " HD"};
const char* const kTags[] = {"", " (USA)", " (Europe)", " (Japan) (En)", " (USA) (Rev 1)",
                             " [!]", " (USA) (Disc 1)", " (USA) (Disc 2)", " v2", " (700 MB)"};
const char* const kExtensions[] = {".chd", ".iso", ".sfc", ".zip", ".nsp"};

template <class T, std::size_t N>
const T& pick(std::mt19937& random, const T (&items)[N]) {
    // The distribution includes both ends, hence N - 1. Each call advances the shared generator,
    // so an added or removed pick changes the games after it.
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

std::vector<qn::Game> makeGames(std::mt19937& random, std::size_t count) {
    std::vector<qn::Game> games;
    games.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        qn::Game game;
        game.id = std::to_string(i);
        // The lists allow at most 20 * 20 * 14 * 9 = 50,400 different titles, so the full set of
        // 100,000 is sure to hold duplicates.
        game.title = std::string(pick(random, kFirst)) + " " + pick(random, kSecond) +
                     pick(random, kNumbers) + pick(random, kSubtitles);
        // The number goes into the path but not the title: game 1000 gets 3 at the end of its
        // stem.
        const std::string stem = game.title + pick(random, kTags) + " " + std::to_string(i % 997);
        game.romPath = "/games/roms/" + stem + pick(random, kExtensions);
        // Every 50th game joins one of ten sets, set-0 to set-450. Index 500 is back in set-0, so
        // the full run has 200 games a set and the quick one 4.
        if (i % 50 == 0) game.discGroupIDString = "set-" + std::to_string(i % 500);
        game.sortOrder = static_cast<int32_t>(i);
        game.dateAdded = 1.7e9 + static_cast<double>(i);
        games.push_back(std::move(game));
    }
    return games;
}

struct Timer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Half a second over 100,000 operations prints as 5.00 us/op. The count must not be zero, as it
// divides.
void report(const char* what, double seconds, std::size_t operations) {
    std::printf("%-40s %9.3f s total %10.2f us/op  (%zu ops)\n", what, seconds,
                seconds * 1e6 / static_cast<double>(operations), operations);
}

// Keeps results alive so the optimiser cannot drop the work.
std::size_t sink = 0;

// fn may return a string or a container, as only size() is asked of it. Destroying that result is
// part of the measured time.
template <class Fn>
void timeEach(const char* what, const std::vector<qn::Game>& games, Fn fn) {
    Timer timer;
    for (const qn::Game& game : games) sink += fn(game).size();
    report(what, timer.seconds(), games.size());
}

}  // namespace

int main(int argc, char** argv) {
    // With a fixed seed, runs of the same build time the same titles and can be compared.
    std::mt19937 random(20240611);
    const std::vector<qn::Game> games = makeGames(random, qn::bench::quickRun(argc, argv) ? kQuickTitles : kTitles);
    std::printf("%zu generated titles\n\n", games.size());

    // Sorting: keys once per game, then the merge sort on the keys.
    {
        Timer keysTimer;
        // These keys are built only to be timed; sortByTitle below is handed the games alone.
        std::vector<qn::titles::TitleSortKey> keys;
        keys.reserve(games.size());
        for (const qn::Game& game : games) keys.push_back(qn::titles::titleSortKey(game));
        report("sort keys (titleSortKey)", keysTimer.seconds(), games.size());

        // Copied before the timer starts, so the copy is not counted as sorting.
        std::vector<qn::Game> sorted = games;
        Timer sortTimer;
        qn::titles::sortByTitle(sorted);
        report("sortByTitle (keys + merge sort)", sortTimer.seconds(), games.size());
        sink += sorted.front().title.size();
    }

    std::printf("\n");
    timeEach("sortTitle", games, [](const qn::Game& g) { return qn::titles::sortTitle(g.title); });
    timeEach("searchWords", games, [](const qn::Game& g) { return qn::titles::searchWords(g.title); });
    timeEach("exactKey", games, [](const qn::Game& g) { return qn::titles::exactKey(g.romPath); });
    timeEach("regionCode", games, [](const qn::Game& g) { return qn::titles::regionCode(g.romPath); });
    timeEach("searchQueryFromStem", games, [](const qn::Game& g) {
        // The displayStem call is timed along with the query.
        return qn::titles::searchQueryFromStem(qn::titles::displayStem(g.romPath, g.title));
    });
    timeEach("titleKey", games, [](const qn::Game& g) { return qn::titles::titleKey(g.romPath); });
    timeEach("multiDiscKey", games, [](const qn::Game& g) { return qn::titles::multiDiscKey(g); });
    timeEach("coverSearchQuery", games, [](const qn::Game& g) {
        return qn::titles::coverSearchQuery(g.title, qn::titles::displayStem(g.romPath, g.title));
    });
    timeEach("searchCandidates", games, [](const qn::Game& g) {
        return qn::titles::searchCandidates(g.title, qn::titles::displayStem(g.romPath, g.title));
    });
    {
        // One operation here is all six calls for a game, so the figure is per title, not per key.
        Timer timer;
        for (const qn::Game& game : games) {
            sink += qn::titles::searchWords(game.title).size();
            sink += qn::titles::exactKey(game.romPath).size();
            sink += qn::titles::titleKey(game.romPath).size();
            sink += qn::titles::searchQueryFromStem(game.title).size();
            sink += qn::titles::multiDiscKey(game).size();
            sink += qn::titles::sortTitle(game.title).size();
        }
        report("all search keys of a title", timer.seconds(), games.size());
    }

    std::printf("\n");
    {
        // Half the pairs are the same game under another spelling, half are neighbours.
        std::size_t matches = 0;
        Timer timer;
        for (std::size_t i = 0; i < games.size(); ++i) {
            const qn::Game& game = games[i];
            // The respelling happens inside the timed loop, so this figure includes
            // searchQueryFromStem for the even indices. The odd ones take a distant title: index 1
            // is paired with 7919, or with 1919 in the quick set.
            const std::string& other = i % 2 == 0 ? qn::titles::searchQueryFromStem(game.title)
                                                  : games[(i * 7919) % games.size()].title;
            matches += qn::titles::titlesMatch(game.title, other) ? 1 : 0;
        }
        report("titlesMatch (incl. half spelled anew)", timer.seconds(), games.size());
        std::printf("%zu of %zu pairs matched\n", matches, games.size());
    }
    {
        // The pairs are made before the timer starts, leaving only titlesMatch in the figure,
        // unlike the loop above.
        std::vector<std::pair<std::string, std::string>> pairs;
        pairs.reserve(games.size());
        for (std::size_t i = 0; i < games.size(); ++i) {
            pairs.emplace_back(games[i].title, games[(i * 7919 + i % 3) % games.size()].title);
        }
        Timer timer;
        for (const auto& [a, b] : pairs) sink += qn::titles::titlesMatch(a, b) ? 1 : 0;
        report("titlesMatch", timer.seconds(), pairs.size());
    }
    // Printing the counter makes the summed results observable. It holds sizes and match counts
    // only, so an equal checksum does not prove equal keys.
    std::printf("\n(checksum %zu)\n", sink);
    return 0;
}
