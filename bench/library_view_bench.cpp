// Library view figures on a large library: 20,000 games of 50 emulators (five pairs of them linked,
// every emulator with two game folders that share some files) and 10 collections. Prints the time
// to build each section's tiles (filter, search and sort), the time after one game changed, and the
// time of a frame's check when nothing changed (no rebuild). Times are CPU time of the thread.
// --quick: 1,000 games and a few runs of each figure, no goal.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/model/store.h"
#include "library/ui/folder_copies.h"
#include "library/ui/library_state.h"
#include "library/ui/library_view.h"
#include "library/ui/title_order.h"
#include "library/ui/visible_games.h"
#include "testing/temp_dir.h"

namespace {

using qn::bench::threadMs;

// The game loop in `fill` gives game i to emulator i % 50, and the copies there step back by a
// literal 50 to stay with the same emulator. Change this count and that step together.
constexpr int kEmulators = 50;
constexpr int kGames = 20000;
constexpr int kCollections = 10;

// The quick form's smaller library and fewer runs.
bool quick = false;
// Read by `fill` for the games and for the picked collections, so `main` lowers it for the quick
// form before filling the store.
int gameCount = kGames;

// The three lists give at most 18 x 17 x 11 = 3,366 combinations, so 20,000 games must share
// titles and the sort meets many ties. The accented title is there for the "pokemon" search in
// `main`.
const char* const kFirst[] = {"Super", "Final", "Legend of", "Mega", "Clock", "Resident", "Crash", "Street", "Metal",
                              "Dark", "Pok\u00E9mon", "Star", "Dragon", "Tales of", "Shin", "Grand", "Ace", "Silent"};
const char* const kSecond[] = {"Mario", "Fantasy", "Zelda", "Man", "Tower", "Evil", "Bandicoot", "Fighter", "Gear",
                               "Souls", "Quest", "Wars", "Hearts", "Trigger", "Hill", "Combat", "Symphonia"};
const char* const kNumbers[] = {"", "", "", " 2", " 3", " 10", " II", " III", " VII", " X", " 64"};

// N is deduced from the array, so a list can grow without a count to keep in step. The
// distribution includes both ends, hence N - 1.
template <class T, std::size_t N>
const T& pick(std::mt19937& random, const T (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// Starts counting when it is constructed, so where it is declared decides what a figure includes.
// `ms` does not stop it.
struct Timer {
    double start = threadMs();
    double ms() const { return threadMs() - start; }
};

// Writes the emulators with their folders, then the games, in one batch, and the collections after
// it, since those go through `qn::collections` and refer to ids made here.
void fill(qn::Store& store) {
    // The fixed seed gives the same library on each run of the same build, so figures can be
    // compared. An added or removed draw shifts all the titles after it.
    std::mt19937 random(42);
    store.batch([&] {
        for (int e = 0; e < kEmulators; ++e) {
            qn::Emulator emulator;
            emulator.id = "EMU-" + std::to_string(e);
            emulator.name = "Emulator " + std::to_string(e);
            emulator.supportedFileTypesCSV = "iso,chd";
            emulator.prioritizeGameFolders = e % 3 == 0;
            // Emulators 2 and 3, for example, share group-1 and system id 5, and the even one of
            // the pair is the default.
            if (e < 10) {  // five link groups of two
                emulator.linkGroupIDString = "group-" + std::to_string(e / 2);
                emulator.isLinkGroupDefault = e % 2 == 0;
                emulator.screenScraperSystemId = 4 + e / 2;
            }
            store.upsertEmulator(emulator);
            for (int f = 0; f < 2; ++f) {
                qn::GameFolder folder;
                folder.id = emulator.id + "-folder-" + std::to_string(f);
                folder.emulatorID = emulator.id;
                // The game paths below are put together by the same pattern, so a change here must
                // be made there too, or the games lie outside their emulator's folders.
                folder.folderPath = "/media/disk" + std::to_string(f) + "/roms/" + std::to_string(e);
                folder.sortOrder = f;
                store.upsertFolder(folder);
            }
        }
        for (int i = 0; i < gameCount; ++i) {
            qn::Game game;
            game.id = "game-" + std::to_string(i);
            game.title = std::string(pick(random, kFirst)) + " " + pick(random, kSecond) + pick(random, kNumbers);
            game.sortOrder = i;
            game.dateAdded = 1.7e9 + i;
            // These games get no emulator. Multiples of 20 fall only on emulators 0, 10, 20, 30
            // and 40, which therefore keep 200 games of the full library where the others have
            // 400.
            if (i % 20 == 0) {  // PC and storefront games
                game.romPath = "/home/user/games/" + game.title + ".sh";
                if (i % 40 == 0) {
                    game.librarySourceID = "steam";
                    game.storefrontGameID = std::to_string(i);
                    game.romPath = "storefront/steam/" + std::to_string(i);
                }
            } else {
                const int e = i % kEmulators;
                game.emulatorIDString = "EMU-" + std::to_string(e);
                // One game in twenty lies on the second disk too, under the name of a game of the
                // same emulator on the first disk.
                const bool copy = i % 20 == 11 && i >= 50;
                const int folder = copy ? 1 : 0;
                // Game 71 gets /media/disk1/roms/21/21.chd beside game 21's
                // /media/disk0/roms/21/21.chd. As i % 20 is 11 for a copy, it is 1 for i - 50, so
                // the game it doubles is never a copy or a PC game itself.
                const int stem = copy ? i - 50 : i;
                game.romPath = "/media/disk" + std::to_string(folder) + "/roms/" + std::to_string(e) + "/" +
                               std::to_string(stem) + ".chd";
                if (i % 7 == 0) game.platformHint = "Nintendo 64";
            }
            // These times end below 1.75e9 + 100,000, so the "played" edit in `main`, from 1.76e9
            // on, is later than all of them.
            if (i % 5 == 0) game.lastPlayed = 1.75e9 + random() % 100000;
            store.upsertGame(game);
        }
    });
    for (int c = 0; c < kCollections; ++c) {
        qn::collections::Collection collection;
        collection.id = "COLLECTION-" + std::to_string(c);
        collection.name = "Collection " + std::to_string(c);
        if (c % 2 == 0) {
            // 61 shares no factor with 20,000 or 1,000, so the 300 ids are all different even
            // where the quick form wraps around.
            for (int g = 0; g < 300; ++g) collection.gameIds.push_back("game-" + std::to_string((g * 61 + c) % gameCount));
        } else {
            // Sources can overlap: collection 9 names emulator 9 and also group-4, which holds
            // emulators 8 and 9. Collection 1 names emulator 1 and group-1, emulators 2 and 3.
            collection.sources = {"pcGames", "emulator:emu-" + std::to_string(c), "group:group-" + std::to_string(c % 5)};
        }
        qn::collections::upsert(collection);
    }
}

// One state of the tab to measure; the fields after the name are copied into the `LibraryState`
// before a refresh.
struct View {
    const char* name;
    qn::Section section;
    std::string key;
    std::string search;
    bool severalFolders = false;
};

// See main.
void typingInSearch(qn::Store& store, qn::LibraryState& state, double now, qn::bench::Goals& goals)
    QN_REQUIRES(store.mutex) {
    const std::string typed = "super mario 64";
    std::vector<std::string> keys;  // the search text after each key
    for (size_t n = 1; n <= typed.size(); ++n) keys.push_back(typed.substr(0, n));
    // The test decrements n before the body sees it, so this runs from 13 characters down to none.
    // With the 14 growing texts that makes 28 keys, and each round ends on an empty search, where
    // the next one starts.
    for (size_t n = typed.size(); n-- > 0;) keys.push_back(typed.substr(0, n));
    // Folded before any timer starts, so the floor pays only for looking through the texts.
    std::vector<std::string> folded;
    for (const qn::Game& game : store.games) {
        folded.push_back(qn::foldForSearch(game.displayTitle() + " " + game.title + " " + qn::fileName(game.romPath) +
                                           " " + game.platformHint));
    }
    std::vector<double> keyMs, floorMs, idleMs;
    // Summed over all keys and rounds, not the hits of one search. Printing it also keeps the
    // compiler from dropping the floor's loop.
    size_t found = 0;
    // The frames between keys (a key every 100 ms) and before the first (the library shown for 0.2 s).
    auto idleFrames = [&](int frames) {
        for (int f = 0; f < frames; ++f) {
            Timer idle;
            qn::refreshLibraryTiles(store, now);
            idleMs.push_back(idle.ms());
        }
    };
    // 12 frames at 60 a second are the 0.2 s before the first key. The 5 after each key, with the
    // key's own frame, make its 100 ms.
    idleFrames(12);
    const int rounds = quick ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& text : keys) {
            // Set before the timer starts, so the figure is the refresh alone.
            state.searchText = text;
            Timer key;
            qn::refreshLibraryTiles(store, now);
            keyMs.push_back(key.ms());
            idleFrames(5);
            std::vector<std::string> words = qn::splitWhitespace(text);
            for (std::string& word : words) word = qn::foldForSearch(word);
            Timer floor;
            for (const std::string& t : folded) {
                // With no words `all_of` is true, so the empty text counts each game.
                found += std::all_of(words.begin(), words.end(), [&](const std::string& w) { return t.find(w) != std::string::npos; });
            }
            floorMs.push_back(floor.ms());
        }
    }
    std::sort(keyMs.begin(), keyMs.end());
    std::sort(idleMs.begin(), idleMs.end());
    const double medianMs = keyMs[keyMs.size() / 2];
    const double worstMs = keyMs.back();
    const double floor = qn::bench::median(floorMs);
    std::printf("\ntyping \"%s\" in Search on All and taking it back, %zu keys x %d (found %zu):\n", typed.c_str(),
                keys.size(), rounds, found);
    // The goal is held against the slowest key, not the median, so a single slow key fails it. A
    // quarter of 16.67 ms is 4.17, rounded to 4.2.
    std::printf("a key's filter and sort: median %.2f ms, worst %.2f ms beside the floor %.2f ms (%.1fx); goal: every"
                " key <= 4.2 ms, a quarter of a 60 Hz frame: %.2fx (%s)\n",
                medianMs, worstMs, floor, worstMs / floor, worstMs / 4.2,
                goals.check(worstMs <= 4.2, "a key in Search <= 4.2 ms"));
    std::printf("the frames between keys: median %.3f ms, worst %.2f ms\n", idleMs[idleMs.size() / 2], idleMs.back());
}

}  // namespace

int main(int argc, char** argv) {
    quick = qn::bench::quickRun(argc, argv);
    if (quick) gameCount = 1000;
    qn::test::TempDir data("quarn-bench");
    // Comes before the first use of the store and the settings, so that neither can pick up
    // another data folder first.
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(data.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the store: %s\n", error.c_str());
        return 1;
    }
    // Held to the end of `main`: the code below reads and edits `store.games` directly, and
    // `typingInSearch` requires the mutex.
    qn::StoreLock lock(store.mutex);
    fill(store);
    std::printf("%zu games, %zu emulators, %d collections\n\n", store.games.size(), store.emulators.size(), kCollections);

    // The keys are the ids from `fill` in lower case. `changeViews` below picks from this list by
    // index, so a new view belongs at the end.
    const View views[] = {
        {"All", qn::Section::All, "", ""},
        {"Recent", qn::Section::Recent, "", ""},
        {"PC Games", qn::Section::PcGames, "", ""},
        {"Emulator", qn::Section::Emulator, "emu-20", ""},
        {"Link group", qn::Section::Group, "group-1", ""},
        {"Collection (picked)", qn::Section::Collection, "collection-0", ""},
        {"Collection (sources)", qn::Section::Collection, "collection-1", ""},
        {"All, search \"mario 2\"", qn::Section::All, "", "mario 2"},
        {"All, search \"pokemon\"", qn::Section::All, "", "pokemon"},
        {"All, in several folders", qn::Section::All, "", "", true},
    };
    qn::LibraryState& state = qn::libraryState();
    // The refresh takes its time from the caller, so the run steps the clock itself with small
    // offsets instead of waiting.
    double now = 1e9;
    std::printf("%-28s %12s %12s %8s\n", "section", "first (ms)", "median (ms)", "tiles");
    for (const View& v : views) {
        state.section = v.section;
        state.sectionKey = v.key;
        state.searchText = v.search;
        state.severalFoldersOnly = v.severalFolders;
        Timer first;
        qn::refreshLibraryTiles(store, now);
        const double firstMs = first.ms();
        std::vector<double> runs;
        for (int i = 0; i < (quick ? 1 : 15); ++i) {
            // Without this the repeated calls would find nothing changed and time only the check,
            // not a rebuild.
            state.tilesSignature.clear();
            Timer again;
            qn::refreshLibraryTiles(store, now);
            runs.push_back(again.ms());
        }
        std::sort(runs.begin(), runs.end());
        std::printf("%-28s %12.2f %12.2f %8zu\n", v.name, firstMs, runs[runs.size() / 2], state.tiles.size());
    }

    // The parts of a rebuild that do not depend on the section.
    {
        Timer copiesTimer;
        const qn::FolderCopies copies = qn::findFolderCopies(store);
        const double copiesMs = copiesTimer.ms();
        Timer visibleTimer;
        std::vector<const qn::Game*> visible = qn::visibleLibraryGames(store, copies);
        const double visibleMs = visibleTimer.ms();
        qn::TitleOrder order;
        // Left out of the figure: the timed sort below runs on a list already in order, with the
        // same `TitleOrder` and change counter.
        order.sort(visible, store.changeCounter);
        Timer sortTimer;
        order.sort(visible, store.changeCounter);
        std::printf("\nparts: folder copies %.2f ms (%zu games), visible games %.2f ms (%zu games), title order %.2f ms\n",
                    copiesMs, copies.size(), visibleMs, visible.size(), sortTimer.ms());
    }

    // One game changed at a time, as covers arrive, games are played and renamed: the tiles follow
    // in place. Goal: at most 3 ms for 20,000 games. Floor: one pass over the tiles comparing ids,
    // the least any update of the list does.
    std::printf("\none game changed, tiles updated in place (goal <= 3 ms; floor: a pass over the tiles)\n");
    std::printf("%-22s %-12s %10s %10s %10s %8s %s\n", "section", "change", "median ms", "worst ms", "floor ms",
                "goal", "in place");
    struct Edit {
        const char* name;
        void (*change)(qn::Game&, int);
    };
    // The multiplier scatters the new names, 919 for n = 1 and 838 for n = 2, so renamed games
    // land in different places of the title order.
    const Edit edits[] = {
        {"new cover", [](qn::Game& g, int n) { g.coverImageURLString = "https://covers/new/" + std::to_string(n); }},
        {"played", [](qn::Game& g, int n) { g.lastPlayed = 1.76e9 + n; }},
        {"renamed", [](qn::Game& g, int n) { g.libraryDisplayName = "Renamed " + std::to_string(n * 7919 % 1000); }},
    };
    const View changeViews[] = {views[0], views[1], views[3], views[5]};
    double worstMedian = 0.0;
    qn::bench::Goals goals(quick);
    for (const View& v : changeViews) {
        for (const Edit& e : edits) {
            state.section = v.section;
            state.sectionKey = v.key;
            state.searchText = v.search;
            state.severalFoldersOnly = v.severalFolders;
            qn::refreshLibraryTiles(store, now);
            // The edits below refresh at now + 0.5, so a full rebuild would move `tilesBuiltAt`.
            // If it still has this value after all the runs, the tiles were updated in place.
            const double builtAt = state.tilesBuiltAt;
            std::vector<double> runs, floors;
            for (int i = 0; i < (quick ? 3 : 21); ++i) {
                // Steps through the library instead of editing neighbours: 13, 930, 1847 and so on
                // up to 18,353 of 20,000 games.
                qn::Game* game = &store.games[static_cast<size_t>(i * 917 + 13) % store.games.size()];
                e.change(*game, i);
                store.upsertGame(*game);
                // Started after the upsert, so the cost of writing to the store is not counted.
                Timer update;
                qn::refreshLibraryTiles(store, now + 0.5);
                runs.push_back(update.ms());
                Timer pass;
                // No tile has this id, so the pass compares all of them and `found` stays 0.
                // Adding it to the figure changes nothing but keeps the loop from being optimised
                // away.
                const std::string absent = "no such game";
                size_t found = 0;
                for (const qn::LibraryTile& tile : state.tiles) found += tile.id == absent ? 1 : 0;
                floors.push_back(pass.ms() + static_cast<double>(found));
            }
            std::sort(runs.begin(), runs.end());
            std::sort(floors.begin(), floors.end());
            const double median = runs[runs.size() / 2];
            // The goal is judged on the slowest median of the twelve pairs of section and change;
            // the worst single runs are only printed.
            worstMedian = std::max(worstMedian, median);
            std::printf("%-22s %-12s %10.3f %10.3f %10.3f %7.2fx %s\n", v.name, e.name, median, runs.back(),
                        floors[floors.size() / 2], median / 3.0, state.tilesBuiltAt == builtAt ? "yes" : "no");
        }
    }
    std::printf("slowest median / goal: %.2f (%s)\n", worstMedian / 3.0, goals.check(worstMedian <= 3.0, "slowest median"));
    state.section = qn::Section::All;
    state.searchText.clear();
    state.severalFoldersOnly = false;
    // Builds the tiles for All here, so that the change of section is not charged to the first
    // idle frame of the typing run.
    qn::refreshLibraryTiles(store, now);

    // Typing in Search on All, a key every 100 ms (six frames), then taking it back a key at a time:
    // each key's filter and sort of the 20,000 games. Goal: every key within a quarter of a 60 Hz
    // frame (4.2 ms). Floor: one pass over the games' searchable texts, folded beforehand, looking
    // for the words.
    typingInSearch(store, state, now + 1.5, goals);
    qn::refreshLibraryTiles(store, now + 3.0);

    const int frames = quick ? 100 : 10000;
    int rebuilds = 0;
    Timer unchanged;
    // One fixed time for all the calls, so none of them sees the clock advance. The count of
    // rebuilds shows whether the figure really is that of the bare check.
    for (int i = 0; i < frames; ++i) rebuilds += qn::refreshLibraryTiles(store, now + 1.0) ? 1 : 0;
    std::printf("frame check, nothing changed   %8.4f ms per frame (%d rebuilds in %d frames)\n",
                unchanged.ms() / frames, rebuilds, frames);
    store.close();
    return goals.finish();
}
