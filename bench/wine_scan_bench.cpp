// The GOG scan of a Wine prefix whose registry keys lead through one big folder, each key's
// folders written in other letter case than they are on disk, so every key needs the big folder
// searched ignoring case. A grid of keys x entries of that folder; each cell's scan beside two
// floors measured in the same run:
//   - listing the folder once and parsing the registry. Goal: at most 2x for 1,000 keys over
//     50,000 entries (before each folder was listed once per scan, that took 80 s);
//   - the same plus the two looks per key the scan cannot skip (the key's GOG info file and its
//     program). Goal: at most 2x in every cell, so the scan is linear in keys plus entries.
// Times are the thread's CPU time (kernel time of its file calls included), medians of 9 runs
// taken in turns with the floors'. --quick: one run of 20 keys over 200 entries, no goal; a scan
// that misses a key's game still fails it.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "platform/files.h"
#include "storefronts/gog_scan.h"
#include "storefronts/test_support/store_home.h"
#include "storefronts/wine_registry.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kRuns = 9;
constexpr double kGoal = 2.0;
constexpr int kGoalKeys = 1000;
constexpr int kGoalEntries = 50000;

std::string numbered(const char* word, int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s %05d", word, n);
    return buffer;
}

void touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

struct Prefix {
    std::string games;                  // the big folder
    std::string registry;               // system.reg
    std::vector<std::string> keyFiles;  // each key's info file (absent) and program
};

// A prefix whose "GOG Games" folder holds `entries` entries: one folder per key with its program,
// the rest plain files.
Prefix buildPrefix(qn::test::StoreHome& home, int keys, int entries) {
    const std::string prefix = home.winePrefix();
    Prefix built{home.folder(prefix + "/drive_c/GOG Games"), prefix + "/system.reg", {}};
    std::vector<qn::test::GalaxyKey> galaxy;
    for (int k = 0; k < keys; ++k) {
        const std::string name = numbered("Game", k);
        const std::string id = std::to_string(1000000 + k);
        qn::createDirectories(built.games + "/" + name);
        touch(built.games + "/" + name + "/game.exe");
        built.keyFiles.push_back(built.games + "/" + name + "/goggame-" + id + ".info");
        built.keyFiles.push_back(built.games + "/" + name + "/game.exe");
        const std::string upper = numbered("GAME", k);
        galaxy.push_back({true, id, id, "C:\\gog games\\" + upper, "C:\\GOG GAMES\\" + upper + "\\game.exe", name});
    }
    for (int e = keys; e < entries; ++e) touch(built.games + "/" + numbered("filler", e) + ".dat");
    home.systemReg(prefix, galaxy);
    return built;
}

// The work, taken in turns so that all meet the machine in the same moods; the median of each's
// thread CPU times.
std::vector<double> measure(const std::vector<std::function<void()>>& works, int runs) {
    std::vector<std::vector<double>> times(works.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < works.size(); ++i) {
            const double start = qn::bench::threadMs();
            works[i]();
            times[i].push_back(qn::bench::threadMs() - start);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& each : times) medians.push_back(qn::bench::median(each));
    return medians;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    qn::bench::Goals goals(quick);
    // Freed memory stays with the process, so that neither the scan nor a floor pays for pages
    // the one before it handed back (which made whichever ran second look twice as slow).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    std::printf("GOG scan of a Wine prefix: keys x entries of the folder on their paths\n");
    bool allFound = true;
    for (const int entries : quick ? std::vector<int>{200} : std::vector<int>{12500, kGoalEntries}) {
        for (const int keys : quick ? std::vector<int>{20} : std::vector<int>{250, kGoalKeys}) {
            qn::test::StoreHome home;
            const Prefix prefix = buildPrefix(home, keys, entries);
            // The tree was just written (and the last one removed): written out first, so the
            // file system's background work does not land in the figures.
            ::sync();
            const qn::storefronts::InstallRoots roots = home.roots();
            size_t found = qn::storefronts::scanGog(roots).size();  // warms the file system's caches
            const auto listAndParse = [&] {
                qn::platform::readFolder(prefix.games);
                qn::storefronts::WineRegistry::load(prefix.registry).subKeys("Software\\Wow6432Node\\GOG.com\\Games");
            };
            const std::vector<double> ms = measure({
                [&] { found = qn::storefronts::scanGog(roots).size(); },
                listAndParse,
                [&] {
                    listAndParse();
                    for (const std::string& file : prefix.keyFiles) qn::platform::pathFacts(file, true);
                },
            }, quick ? 1 : kRuns);
            const double toListing = ms[0] / ms[1];
            const double toLooks = ms[0] / ms[2];
            const bool goalCell = keys == kGoalKeys && entries == kGoalEntries;
            allFound = allFound && found == static_cast<size_t>(keys);
            const bool met = found == static_cast<size_t>(keys) && toLooks <= kGoal && (!goalCell || toListing <= kGoal);
            const std::string cell = std::to_string(keys) + " x " + std::to_string(entries);
            std::printf("%5d keys x %6d entries: scan %6.1f ms (%zu games); floors: list once + parse registry %5.1f ms "
                        "(%.2fx%s), and each key's 2 looks %5.1f ms (%.2fx, goal <= %.0fx): %s\n",
                        keys, entries, ms[0], found, ms[1], toListing, goalCell ? ", goal <= 2x" : "", ms[2], toLooks,
                        kGoal, goals.check(met, cell));
        }
    }
    const int verdict = goals.finish();
    if (quick && !allFound) {
        std::printf("FAILED: the scan missed games of the prefix\n");
        return 1;
    }
    return verdict;
}
