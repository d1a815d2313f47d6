// Storefront merge figures: 20,000 found Steam games merged into an empty library, then the same
// import again unchanged, beside 20,000 plain Store::batch upserts of the same games (the floor,
// measured in the same run). --quick: 500 games, one run, no goal.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "library/model/store.h"
#include "storefronts/library_merge.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kGames = 20000;
constexpr int kRuns = 5;

using qn::bench::median;
using qn::bench::millisecondsOf;

// Everything follows from n alone, so each run sees the same games with distinct ids: n = 4 gives
// id 104000 less 3996, that is 100004, and an installed game with a path.
qn::storefronts::StoreGame foundGame(int n) {
    qn::storefronts::StoreGame game;
    game.store = qn::Storefront::Steam;
    game.id = std::to_string(100000 + n);
    game.title = "Some Steam Game Number " + std::to_string(n);
    // Every third game (n = 0, 3, 6 and so on) is not installed and keeps an empty installPath, so
    // both branches of romPath in plainGame are used.
    game.installed = n % 3 != 0;
    if (game.installed) game.installPath = "/home/player/.local/share/Steam/steamapps/common/" + game.title;
    game.coverUrl = "https://cdn.cloudflare.steamstatic.com/steam/apps/" + game.id + "/library_600x900_2x.jpg";
    game.platforms = "windows";
    return game;
}

// What the merge writes for a new game, built beforehand: the floor only stores.
qn::Game plainGame(const qn::storefronts::StoreGame& found, int n) {
    qn::Game game;
    char id[40];
    // The first field alone makes the id unique. The product is unsigned and wraps at 32 bits,
    // then is padded to twelve digits: n = 1 gives 00000001-4F89-41D3-9A0C-00009E3779B1. That is
    // 36 characters and the terminator, which fits the 40 bytes.
    std::snprintf(id, sizeof id, "%08X-4F89-41D3-9A0C-%012X", n, n * 2654435761u);
    game.id = id;
    game.title = found.title;
    game.romPath = found.installPath.empty() ? "steam://rungameid/" + found.id : found.installPath;
    game.coverImageURLString = found.coverUrl;
    game.coverImageOptions = {found.coverUrl};
    game.platformHint = "PC";
    game.librarySourceID = "steam";
    game.storefrontGameID = found.id;
    game.storefrontInstalled = found.installed;
    game.storefrontPlatforms = found.platforms;
    game.sortOrder = n;
    game.dateAdded = 1700000000.5 + n;
    game.metadataLastFetchAt = game.dateAdded;
    return game;
}

bool openStore(qn::Store& store, const std::string& path) {
    std::string error;
    if (store.open(path, error)) return true;
    std::fprintf(stderr, "open failed: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int gameCount = quick ? 500 : kGames;
    const int runs = quick ? 1 : kRuns;
    std::vector<qn::storefronts::StoreGame> found;
    std::vector<qn::Game> plain;
    // Both lists are complete before any timing starts, so building the strings counts in neither
    // the floor nor the merges.
    for (int n = 0; n < gameCount; ++n) {
        found.push_back(foundGame(n));
        plain.push_back(plainGame(found.back(), n));
    }
    std::vector<double> floorMs, firstMs, againMs;
    uint64_t rowsWrittenAgain = 0;
    for (int run = 0; run < runs; ++run) {
        // New databases for every run keep the first pass on an empty library. The directory is
        // declared before the stores, so it is destroyed after them.
        qn::test::TempDir dir("quarn-merge-bench");
        qn::Store floorStore, store;
        if (!openStore(floorStore, dir.file("floor.db")) || !openStore(store, dir.file("GameLibrary.db"))) return 1;
        floorMs.push_back(millisecondsOf([&] {
            floorStore.batch([&] {
                for (const qn::Game& game : plain) floorStore.upsertGame(game);
            });
        }));

        // Pass 0 fills the library; pass 1 brings the same found games to what pass 0 stored. The
        // store must therefore outlive both passes.
        for (int pass = 0; pass < 2; ++pass) {
            qn::storefronts::StoreMerge merge;
            merge.store = qn::Storefront::Steam;
            for (const auto& game : found) merge.found[game.id] = game;
            {
                // The index is read anew in each pass, so pass 1 knows the games pass 0 added. The
                // block releases the lock before the merge, and the read stays outside the
                // measured time.
                qn::StoreLock lock(store.mutex);
                merge.known = qn::storefronts::knownGameIndex(store, qn::Storefront::Steam);
            }
            qn::storefronts::ImportSummary summary;
            std::vector<qn::storefronts::CoverRequest> covers;
            const uint64_t before = store.changeCounter;
            const double ms = millisecondsOf([&] { qn::storefronts::mergeStoreGames(store, merge, summary, covers); });
            if (pass == 0) {
                firstMs.push_back(ms);
                // A merge that imported fewer games would look fast for work it skipped, so its
                // time is not reported.
                if (summary.imported != gameCount) {
                    std::fprintf(stderr, "the first merge imported %d games\n", summary.imported);
                    return 1;
                }
            } else {
                againMs.push_back(ms);
                // Summed over all runs rather than taken as a median, so one row written in a
                // single run already misses the goal of 0.
                rowsWrittenAgain += store.changeCounter - before;
            }
        }
    }
    // The ratios below divide one median by another: a floor of 200 ms allows 300 ms for the first
    // merge and 60 ms for the unchanged one.
    const double floor = median(floorMs), first = median(firstMs), again = median(againMs);
    qn::bench::Goals goals(quick);
    std::printf("library merge of %d found Steam games (median of %d runs)\n", gameCount, runs);
    std::printf("floor, %d plain Store::batch upserts: %8.1f ms\n", gameCount, floor);
    std::printf("first merge into an empty library:      %8.1f ms  ratio %.2f (goal <= 1.50) %s\n", first,
                first / floor, goals.check(first / floor <= 1.5, "first merge <= 1.5x"));
    std::printf("unchanged merge:                        %8.1f ms  ratio %.2f (goal <= 0.30) %s\n", again,
                again / floor, goals.check(again / floor <= 0.3, "unchanged merge <= 0.3x"));
    std::printf("rows written by the unchanged merges:   %8llu     (goal 0) %s\n",
                static_cast<unsigned long long>(rowsWrittenAgain), goals.check(rowsWrittenAgain == 0, "no rows written again"));
    return goals.finish();
}
