// RomM sync figures: 20,000 library games against a server platform of 20,000 ROMs, half of the
// games without a match (a third of the others match by file name, a third by title, a third by
// the word-subset rule). The floor is computing the title keys of every name involved (three per
// game, three per ROM), which matching cannot avoid; the goal is index build plus matching within
// twice the floor. Then the ROM list is applied to a real library file with "add games not on
// this PC" on, twice: the second, unchanged application must write no row. --quick: 600 games
// against 600 ROMs, one run, no goal.
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/scan/titles.h"
#include "romm/apply_rom_list.h"
#include "romm/file_matching.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kRoms = 20000;
constexpr int kGames = 20000;
constexpr int kRuns = 3;

using qn::bench::median;
using qn::bench::millisecondsOf;

// 60 made-up words from ten first syllables; another ten give a second vocabulary that shares
// no word with the first.
std::vector<std::string> vocabulary(const char* const (&first)[10]) {
    const char* const second[] = {"ran", "dex", "mol", "tis", "gor", "vun"};
    std::vector<std::string> words;
    for (const char* a : first) {
        for (const char* b : second) words.push_back(std::string(a) + b);
    }
    return words;
}

// Titles of three different words, no two with the same words in another order (so no two
// share a title key), and none with a number in it.
std::vector<std::string> titles(const std::vector<std::string>& words, int count) {
    std::vector<std::string> list;
    const int n = static_cast<int>(words.size());
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            for (int c = b + 1; c < n; ++c) {
                if (static_cast<int>(list.size()) == count) return list;
                list.push_back(words[c] + " " + words[a] + " " + words[b]);
            }
        }
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int romCount = quick ? 600 : kRoms;
    const int gameCount = quick ? 600 : kGames;
    const int runs = quick ? 1 : kRuns;
    qn::test::TempDir dir("quarn-romm-bench");
    setenv("QUARN_DATA_DIR", dir.path().c_str(), 1);
    const char* const serverSyllables[] = {"Ka", "Zo", "Mi", "Ta", "Ru", "Be", "Lo", "Ve", "Su", "Ne"};
    const char* const localSyllables[] = {"Qua", "Xe", "Pho", "Gry", "Wi", "Fa", "Ho", "Jun", "Yo", "Cre"};
    const std::vector<std::string> serverTitles = titles(vocabulary(serverSyllables), romCount);
    const std::vector<std::string> localTitles = titles(vocabulary(localSyllables), gameCount / 2);

    std::vector<qn::romm::Rom> roms(romCount);
    for (int i = 0; i < romCount; ++i) {
        qn::romm::Rom& rom = roms[i];
        rom.id = i + 1;
        rom.name = serverTitles[i];
        rom.fileName = rom.name + (i % 50 == 0 ? " (USA) (Disc 1).sfc" : " (USA).sfc");
        rom.fileNameNoTags = rom.name;
        rom.fullPath = "snes/" + rom.fileName;
        rom.platformSlug = "snes";
    }
    std::vector<qn::Game> games(gameCount);
    for (int i = 0; i < gameCount; ++i) {
        qn::Game& game = games[i];
        game.id = "game-" + std::to_string(i);
        game.emulatorIDString = "snes9x";
        game.sortOrder = i;
        if (i < gameCount / 2) {
            const qn::romm::Rom& rom = roms[i];
            game.title = rom.name;
            switch (i % 3) {
                case 0: game.romPath = "/games/snes/" + rom.fileName; break;
                case 1: game.romPath = "/games/snes/" + rom.name + " (Europe).smc"; break;
                default: game.romPath = "/games/snes/" + rom.name + " Special.sfc"; break;
            }
        } else {
            game.title = localTitles[i - gameCount / 2];
            game.romPath = "/games/snes/" + game.title + " (Japan).sfc";
        }
    }

    std::size_t sink = 0;
    std::vector<double> floorRuns, matchRuns;
    std::size_t matched = 0;
    for (int run = 0; run < runs; ++run) {
        floorRuns.push_back(millisecondsOf([&] {
            for (const qn::romm::Rom& rom : roms) {
                sink += qn::titles::titleKey(rom.name).size() + qn::titles::titleKey(rom.fileNameNoTags).size() +
                        qn::titles::titleKey(rom.fileName).size();
            }
            for (const qn::Game& game : games) {
                sink += qn::titles::titleKey(qn::fileName(game.romPath)).size() +
                        qn::titles::titleKey(game.title).size() + qn::titles::titleKey(game.displayTitle()).size();
            }
        }));
        matchRuns.push_back(millisecondsOf([&] {
            const qn::romm::RomIndex index = qn::romm::buildRomIndex(roms);
            matched = 0;
            for (const qn::Game& game : games) {
                if (!qn::romm::matchRoms(index, qn::fileName(game.romPath), {game.title, game.displayTitle()}).empty()) {
                    ++matched;
                }
            }
        }));
    }
    const double floor = median(floorRuns);
    const double matching = median(matchRuns);
    std::printf("%d games against %d ROMs; %zu games matched (expected %d)\n", gameCount, romCount, matched,
                gameCount / 2);
    std::printf("floor (title keys of all names):  %8.1f ms\n", floor);
    qn::bench::Goals goals(quick);
    std::printf("index build plus matching:        %8.1f ms  (%.2fx the floor; goal at most 2x: %s)\n", matching,
                matching / floor, goals.check(matching <= 2 * floor, "index build plus matching"));

    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(dir.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", error.c_str());
        return 1;
    }
    qn::Emulator snes;
    snes.id = "snes9x";
    snes.name = "Snes9x";
    snes.supportedFileTypesCSV = "sfc,smc";
    store.upsertEmulator(snes);
    store.batch([&] {
        for (const qn::Game& game : games) store.upsertGame(game);
    });
    qn::Settings::instance().set("ROMM.AddGamesNotOnPC", true);

    std::map<int32_t, std::string> romEmulator;
    for (const qn::romm::Rom& rom : roms) romEmulator[rom.id] = "snes9x";
    const std::set<std::string> unit = {"snes9x"};
    uint64_t rowsWrittenAgain = 0;
    for (const char* pass : {"first", "second, unchanged"}) {
        qn::romm::SyncResult result;
        std::set<std::string> matchedGames;
        const uint64_t before = store.changeCounter;
        const double ms = millisecondsOf([&] {
            qn::StoreLock lock(store.mutex);
            store.batch([&] { qn::romm::applyRomList(store, roms, romEmulator, unit, {}, matchedGames, result); });
        });
        std::printf("applyRomList, %-18s %8.1f ms  (%.2fx the floor; rows written %llu; in ROMM %d, missing %d, "
                    "added %d)\n",
                    pass, ms, ms / floor, static_cast<unsigned long long>(store.changeCounter - before), result.inRomm,
                    result.missing, result.added);
        rowsWrittenAgain = store.changeCounter - before;
    }
    std::printf("goal: the second, unchanged application writes 0 rows: %llu, %s\n",
                static_cast<unsigned long long>(rowsWrittenAgain),
                goals.check(rowsWrittenAgain == 0, "unchanged application writes nothing"));
    store.close();
    const int verdict = goals.finish();
    return sink == 0 ? 1 : verdict;
}
