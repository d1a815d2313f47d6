// Rebuilding a damaged library: the time each kind of damage takes to rebuild, beside the floor of
// the same library rebuilt whole in the same run, and the games saved. Each kind is the library
// written through the store and then damaged the way it was found (library/model/test_support).
// Goal: each rebuild at most 5x the whole library's (a leaf that keeps its marker with an absurd
// cell count once took 70x, damaged pointers to the pages a long row goes on over 13-21x). --quick: a small library, one round, no goal.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "library/model/library_rebuild.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "testing/temp_dir.h"

namespace {

using qn::test::FileDamage;

constexpr double kGoal = 5.0;

struct Rebuilt {
    double seconds = -1;  // the fastest round; -1 when a rebuild failed
    size_t saved = 0;
};

// The library of the kind's shape, rebuilt whole (`clean`) or with the damage.
Rebuilt rebuild(FileDamage damage, int games, int rounds, bool clean = false) {
    Rebuilt best;
    for (int round = 0; round < rounds; ++round) {
        qn::test::TempDir dir("quarn-rebuild-bench");
        const std::string path = dir.file("GameLibrary.db");
        std::string why;
        if (clean ? !qn::test::writeWholeLibrary(path, games, why, qn::test::libraryFor(damage))
                  : !qn::test::writeLibraryDamaged(path, games, damage, why)) {
            std::printf("%s: the library could not be made: %s\n", qn::test::fileDamageName(damage), why.c_str());
            return {};
        }
        qn::Store store;
        qn::LibraryError error;
        if (!store.open(path, error, qn::Store::Load::Later)) return {};
        const auto start = std::chrono::steady_clock::now();
        const qn::LibraryRebuild result = qn::rebuildLibrary(store, std::time(nullptr));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
            qn::StoreLock lock(store.mutex);
            store.close();
        }
        if (!result.rebuilt) {
            std::printf("%s: not rebuilt: %s\n", qn::test::fileDamageName(damage), result.error.text().c_str());
            return {};
        }
        best.saved = result.gamesSaved;
        best.seconds = best.seconds < 0 ? seconds : std::min(best.seconds, seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    qn::bench::Goals goals(quick);
    const int games = quick ? 300 : 20000;
    const int rounds = quick ? 1 : 3;
    const Rebuilt floor = rebuild(FileDamage::None, games, rounds, true);
    std::printf("floor: the whole library of %d games rebuilt   %8.3f s\n", games, floor.seconds);
    // Libraries written another way have a floor of their own.
    const Rebuilt longRowsFloor = rebuild(FileDamage::OverflowPointers, games, rounds, true);
    std::printf("floor: the same with rows over several pages   %8.3f s\n", longRowsFloor.seconds);
    const Rebuilt removedFloor = rebuild(FileDamage::FreeListNamesLeaf, games, rounds, true);
    std::printf("floor: the same with games removed             %8.3f s\n", removedFloor.seconds);
    const FileDamage kinds[] = {
        FileDamage::MiddlePages,       FileDamage::SecondHalfZeroed, FileDamage::CellsOutOfOrder,
        FileDamage::CutShort,          FileDamage::FirstPage,        FileDamage::Schema,
        FileDamage::EmptySchema,       FileDamage::SmallPageSize,    FileDamage::LargePageSize,
        FileDamage::PageSizeByte,      FileDamage::PayloadByte,      FileDamage::AbsurdCellCounts,
        FileDamage::GarbledId,         FileDamage::GarbledIdOfNoGame, FileDamage::TablesRootShared,
        FileDamage::TablesCut,         FileDamage::ColumnNameBit,    FileDamage::SchemaFormatBit,
        FileDamage::OverflowPointers,  FileDamage::FreeListNamesLeaf, FileDamage::IdIndexCut,
        FileDamage::RowIdGrown,        FileDamage::IdIndexLeavesSwapped, FileDamage::RowLengthHuge};
    for (const FileDamage kind : kinds) {
        const Rebuilt r = rebuild(kind, games, rounds);
        const qn::test::LibraryShape shape = qn::test::libraryFor(kind);
        const double floorSeconds = shape.longRows ? longRowsFloor.seconds
                                    : shape.removed > 0 ? removedFloor.seconds
                                                        : floor.seconds;
        const double ratio = floorSeconds > 0 && r.seconds >= 0 ? r.seconds / floorSeconds : -1;
        std::printf("%-18s %6zu of %d games saved in %8.3f s  ratio %5.2f (goal <= %.0f) %s\n",
                    qn::test::fileDamageName(kind), r.saved, qn::test::gamesRemaining(kind, games), r.seconds, ratio, kGoal,
                    goals.check(ratio >= 0 && ratio <= kGoal, qn::test::fileDamageName(kind)));
        if (r.seconds < 0) {
            std::printf("%s: the rebuild failed\n", qn::test::fileDamageName(kind));
            if (quick) return 1;
        }
    }
    return goals.finish();
}
