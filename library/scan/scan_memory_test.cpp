// What a scan remembers: kept with the library across a start, used while it holds, and never
// once it is stale.
#include "library/scan/scan_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "foundation/paths.h"
#include "library/model/test_support/seed.h"
#include "library/scan/scan_pass.h"
#include "library/scan/test_support/scan_test_support.h"

namespace qn::scanner {
namespace {

// The texts' hash is kept on disk: it must not change from one build or machine to the next.
TEST(ScanMemory, TextHashesAreFixed) {
    EXPECT_EQ(stableHash({}), stableHash({}));
    EXPECT_NE(stableHash({"ab", "c"}), stableHash({"a", "bc"}));
    EXPECT_NE(stableHash({""}), stableHash({}));
    EXPECT_EQ(stableHash({"Super Mario World (USA).sfc"}), 0x7207a00c6a8e525full);
    EXPECT_EQ(stableHash({"", "/roms/Zelda.sfc", "e"}), 0x89652ebf134c66b3ull);
}

ScanMemory sampleMemory() {
    ScanMemory memory;
    memory.epoch = "epoch";
    memory.settledDiscs = 77;
    memory.pictureLists = {{"a", {{"/c/Zelda.png", 1}, {"/c/Mario.png", 2}}}, {"b", {{"/d/x.png", 3}}}};
    RememberedGame zelda;
    zelda.texts = 11;
    zelda.pictureList = 0;
    zelda.picturesAt = 0;
    zelda.pictureCount = 2;
    RememberedGame disc;
    disc.texts = 12;
    disc.discKnown = disc.namesDisc = true;
    disc.disc = 3;
    RememberedGame plain;
    plain.texts = 13;
    plain.pictureList = 1;
    plain.picturesAt = 2;
    plain.discKnown = true;
    memory.games = {zelda, disc, plain};
    memory.pictures = {1, 0};
    return memory;
}

// The bytes give the memory back; bytes that are not a whole memory of these rules give nothing,
// whatever is wrong with them.
TEST(ScanMemory, BytesRoundTripAndDamagedOnesAreRefused) {
    const ScanMemory memory = sampleMemory();
    const std::string bytes = memoryBytes(memory);
    const std::optional<ScanMemory> back = memoryFromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->sameAnswers(memory));
    EXPECT_EQ(back->epoch, "epoch");

    struct Case {
        const char* what;
        std::function<std::string()> bytes;
    };
    ScanMemory outOfRange = sampleMemory();
    outOfRange.pictures = {1, 5};  // the first list holds two pictures
    ScanMemory otherRules = sampleMemory();
    otherRules.rules = kRememberedRules + 1;
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"another magic", [&] { return "XNSM" + bytes.substr(4); }},
        {"cut short", [&] { return bytes.substr(0, bytes.size() - 1); }},
        {"a byte too many", [&] { return bytes + '\0'; }},
        {"a picture outside its list", [&] { return memoryBytes(outOfRange); }},
        {"other rules", [&] { return memoryBytes(otherRules); }},
        {"a count larger than the bytes", [&] {
             std::string huge = bytes;
             huge[8 + 4 + 4 + 5 + 8] = '\xff';  // the number of picture lists
             return huge;
         }},
    };
    for (const Case& c : cases) EXPECT_FALSE(memoryFromBytes(c.bytes())) << c.what;
    // Every shorter piece is refused too.
    for (size_t size = 0; size < bytes.size(); ++size) EXPECT_FALSE(memoryFromBytes(bytes.substr(0, size))) << size;
}

// A random library of two emulators with cover folders, one of them linking multi-disc sets.
class RememberedScan : public test::ScanFixture {
protected:
    struct Facts {
        ScanResult result;
        PassFacts pass;
    };
    // What a scan decided for each game: its cover options, the files of its set and its place.
    using Snapshot = std::map<std::string, std::tuple<std::vector<std::string>, std::set<std::string>, int32_t>>;

    std::vector<std::string> libraries{dir.file("Kept.db"), dir.file("Fresh.db")};

    void makeTree(unsigned seed) {
        std::mt19937 random(seed);
        const char* words[] = {"Super", "Mario", "Zelda", "Quest", "Star", "Fox", "Metroid", "Kart", "World", "Land"};
        auto title = [&](int count) {
            std::string text;
            for (int i = 0; i < count; ++i) text += std::string(i ? " " : "") + words[random() % 10];
            return text;
        };
        for (int n = 0; n < 40; ++n) touch("snes/" + title(2 + n % 2) + " " + std::to_string(n) + " (USA).sfc");
        for (int n = 0; n < 12; ++n) touch("snes-covers/" + title(1 + n % 3) + ".png");
        for (int n = 0; n < 8; ++n) {
            const std::string name = title(2) + " " + std::to_string(n);
            const int discs = n < 6 ? 2 + n % 2 : 1;
            for (int disc = 1; disc <= discs; ++disc) touch("psx/" + name + " (Disc " + std::to_string(disc) + ").chd");
            if (n % 3 == 0) touch("psx-covers/" + name + ".jpg");
        }
        touch("psx/Tetris (USA).chd");
    }

    void configure() {
        test::seed(store, Emulator{.id = "SNES", .name = "Snes9x", .supportedFileTypesCSV = "sfc"});
        addFolder({.emulatorID = "SNES", .folderPath = "snes"});
        addFolder({.emulatorID = "SNES", .folderPath = "snes-covers", .folderPurpose = "covers"});
        test::seed(store, Emulator{.id = "PSX", .name = "Duck", .supportedFileTypesCSV = "chd",
                                   .autoLinkMultiDiscGames = true, .screenScraperSystemId = 57});
        addFolder({.emulatorID = "PSX", .folderPath = "psx"});
        addFolder({.emulatorID = "PSX", .folderPath = "psx-covers", .folderPurpose = "covers"});
    }

    // Opens one of the two libraries, as a start does: the process remembers nothing of a scan.
    void use(size_t library) {
        store.close();
        std::string error;
        ASSERT_TRUE(store.open(libraries[library], error)) << error;
        StoreLock lock(store.mutex);
        scanMemory(store) = ScanMemory{};
    }

    // A new random tree, and both libraries made anew from it by a first scan.
    void scanTwoLibraries(unsigned seed) {
        std::filesystem::remove_all(tree);
        makeTree(seed);
        for (size_t library : {0u, 1u}) {
            std::filesystem::remove(libraries[library]);
            use(library);
            configure();
            ASSERT_GT(scanned().result.added, 0);
        }
    }

    Facts scanned() {
        Facts facts;
        StoreLock lock(store.mutex);
        EXPECT_TRUE(store.batch([&] { scanPass(store, facts.result, &facts.pass); }));
        return facts;
    }

    // The library that never remembers scans its own way: its memory goes before every scan.
    Facts scannedWithoutMemory() {
        {
            StoreLock lock(store.mutex);
            EXPECT_TRUE(store.writeValue(kMemoryEpochKey, ""));
        }
        return scanned();
    }

    Snapshot snapshot() {
        StoreLock lock(store.mutex);
        std::map<std::string, std::set<std::string>> sets;
        for (const Game& game : store.games) {
            if (!game.discGroupIDString.empty()) sets[game.discGroupIDString].insert(game.romPath);
        }
        Snapshot shot;
        for (const Game& game : store.games) {
            shot[game.romPath] = {game.coverImageOptions,
                                  game.discGroupIDString.empty() ? std::set<std::string>{} : sets[game.discGroupIDString],
                                  game.discGroupOrder.value_or(-1)};
        }
        return shot;
    }

    int gamesOf(const std::string& emulatorId) {
        StoreLock lock(store.mutex);
        return static_cast<int>(std::count_if(store.games.begin(), store.games.end(),
                                              [&](const Game& game) { return game.emulatorIDString == emulatorId; }));
    }

    void editTitle(const std::string& relative, const std::string& title) {
        StoreLock lock(store.mutex);
        for (Game& game : store.games) {
            if (game.romPath != path(relative)) continue;
            Game edited = game;
            edited.title = title;
            ASSERT_TRUE(store.upsertGame(edited));
            return;
        }
        FAIL() << "no game at " << relative;
    }
};

// Cover matches and multi-disc sets come out the same after a start as before it, and the first
// rescan after the start works nothing out again; a library that remembers nothing decides the
// same for every game.
TEST_F(RememberedScan, AnswersSurviveAStartAndEqualThoseWorkedOutAfresh) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_NO_FATAL_FAILURE(scanTwoLibraries(seed));
        use(0);
        const Snapshot before = snapshot();
        const Facts again = scanned();
        EXPECT_EQ(again.result, ScanResult{});
        EXPECT_EQ(again.pass.answersWorkedOut, 0);
        EXPECT_EQ(again.pass.answersRemembered, gamesOf("SNES") + gamesOf("PSX"));
        EXPECT_EQ(snapshot(), before);

        use(1);
        EXPECT_EQ(snapshot(), before) << "the libraries differ after their first scan";
        const Facts fresh = scannedWithoutMemory();
        EXPECT_EQ(fresh.result, ScanResult{});
        EXPECT_EQ(fresh.pass.answersWorkedOut, gamesOf("SNES") + gamesOf("PSX"));
        EXPECT_EQ(snapshot(), before);
    }
}

// Each change invalidates what it touches and no more, and what a remembering library decides
// after it is what one that remembers nothing decides.
TEST_F(RememberedScan, AChangeInvalidatesExactlyWhatItTouches) {
    struct Case {
        const char* what;
        std::function<void(size_t library)> change;
        std::function<int()> workedOut;  // in the remembering library
    };
    const Case cases[] = {
        {"a renamed picture",
         [&](size_t library) {
             if (library == 0) {
                 std::filesystem::path folder = path("snes-covers");
                 const std::filesystem::path first = *std::filesystem::directory_iterator(folder);
                 std::filesystem::rename(first, folder / ("Kart " + first.filename().string()));
             }
         },
         [&] { return gamesOf("SNES"); }},
        {"another rule version",
         [&](size_t library) {
             if (library != 0) return;
             // A memory whose every answer would give each game the first picture, were it used.
             StoreLock lock(store.mutex);
             std::optional<ScanMemory> memory;
             store.readValue(kMemoryKey, [&](std::string_view bytes) { memory = memoryFromBytes(bytes); });
             ASSERT_TRUE(memory);
             memory->pictures.clear();
             for (RememberedGame& game : memory->games) {
                 if (game.pictureList == kUnknown) continue;
                 game.picturesAt = static_cast<uint32_t>(memory->pictures.size());
                 game.pictureCount = 1;
                 memory->pictures.push_back(0);
             }
             ASSERT_TRUE(memoryFromBytes(memoryBytes(*memory))) << "the false answers are a memory of these rules";
             memory->rules = kRememberedRules + 1;
             ASSERT_TRUE(store.writeValue(kMemoryKey, memoryBytes(*memory)));
         },
         [&] { return gamesOf("SNES") + gamesOf("PSX"); }},
        {"an added disc",
         [&](size_t library) {
             if (library == 0) {
                 for (const auto& entry : std::filesystem::directory_iterator(path("psx"))) {
                     const std::string name = entry.path().filename().string();
                     if (name.find("(Disc 2)") == std::string::npos) continue;
                     touch("psx/" + name.substr(0, name.find("(Disc 2)")) + "(Disc 4).chd");
                     break;
                 }
             }
         },
         [] { return 1; }},
        {"an edited title",
         [&](size_t) {
             StoreLock lock(store.mutex);
             const std::string romPath = store.games.front().romPath;
             editTitle(romPath.substr(tree.size() + 1), "Mario Zelda Quest");
         },
         [] { return 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(scanTwoLibraries(7));
        // The tree changes once, for both; a change of a library is made in each.
        use(0);
        c.change(0);
        use(0);
        const Facts kept = scanned();
        EXPECT_EQ(kept.pass.answersWorkedOut, c.workedOut());
        const Snapshot remembered = snapshot();
        use(1);
        c.change(1);
        const Facts fresh = scannedWithoutMemory();
        EXPECT_EQ(kept.result, fresh.result);
        EXPECT_EQ(remembered, snapshot());
    }
}

}  // namespace
}  // namespace qn::scanner
