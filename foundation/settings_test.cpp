/*
 * Checks the settings store by the bytes it leaves on disk as well as by the values it gives back.
 * Most tests get a fresh folder with a store on "settings.json" inside it, then write or damage
 * that file, load, change something and compare the text, the copies kept aside and the last
 * status message. The harder cases use real conditions of the system: a FIFO in the file's place,
 * a child process killed during a save, a file size limit and several threads at once.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "foundation/status.h"
#include "platform/files.h"
#include "testing/fifo_trap.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using json = nlohmann::json;
using qn::test::TempDir;
using qn::test::writeTestFile;

// GoogleTest builds a new one for each test, so no test sees another's file. The store starts
// empty, and a test that wants the file's contents calls load itself.
class SettingsFile : public ::testing::Test {
protected:
    std::string path() const { return dir.file("settings.json"); }
    std::string fileText() const {
        std::string text;
        // An ASSERT cannot be used in a function that returns a value, so a failed read is
        // recorded here and the caller goes on with the text as it is.
        EXPECT_TRUE(readFile(path(), text)) << path();
        return text;
    }
    // The names of the files in the folder that start with "settings.json.corrupt-".
    std::vector<std::string> asideFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. The names come in directory order, which is unspecified, so callers
            // must not rely on it.
            if (name.rfind("settings.json.corrupt-", 0) == 0) names.push_back(name);
        }
        return names;
    }

    // Declared before the store, whose initializer calls path() and so needs the folder to exist
    // already.
    TempDir dir{"quarn-settings"};
    Settings store{path()};
};

TEST(SettingsInstance, LivesInTheDataFolder) {
    // QUARN_DATA_DIR must be set where the tests run. Only the path is asked for, so the file in
    // the data folder is neither read nor written.
    EXPECT_EQ(Settings::instance().filePath(), joinPath(std::getenv("QUARN_DATA_DIR"), "settings.json"));
    EXPECT_EQ(&Settings::instance(), &Settings::instance());
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstChangeCreatesIt) {
    store.load();
    EXPECT_EQ(store.getInt("Library.CoverWidth", 150), 150);
    EXPECT_TRUE(store.getBool("UISounds.Enabled", true));
    EXPECT_FALSE(store.has("Library.CoverWidth"));
    // Loading returns early when nothing is at the path, without creating a file or setting one
    // aside.
    EXPECT_FALSE(fileExists(path()));
    EXPECT_TRUE(asideFiles().empty());

    store.set("Library.CoverWidth", 150.0);
    // The value was given as a double and stays one in the file, hence "150.0" and not "150".
    EXPECT_EQ(fileText(), "{\n  \"Library.CoverWidth\": 150.0\n}");
}

TEST_F(SettingsFile, WritesSortedMembersIndentedByTwoWithoutTrailingNewline) {
    store.set("b.List", json::array({1, "two", json::object({{"x", true}})}));
    store.set("a.Empty", json::array());
    store.set("c.Object", json::object());
    store.set("d.Text", "Pokémon ポケモン");
    store.set("A.Upper", 7);
    EXPECT_EQ(fileText(),
              "{\n"
              "  \"A.Upper\": 7,\n"
              "  \"a.Empty\": [],\n"
              "  \"b.List\": [\n"
              "    1,\n"
              "    \"two\",\n"
              "    {\n"
              "      \"x\": true\n"
              "    }\n"
              "  ],\n"
              "  \"c.Object\": {},\n"
              "  \"d.Text\": \"Pokémon ポケモン\"\n"
              "}");
}

TEST_F(SettingsFile, TypedGettersConvertOnlyTheirOwnTypes) {
    // The fallbacks differ from what the matching getter should give for any stored value of its
    // own type, so a wrong fallback cannot pass for a right read.
    const bool kBool = true;
    const std::string kString = "default";
    const int32_t kInt = -77;
    const double kDouble = 0.5;
    struct Case {
        const char* stored;  // JSON text as it would be in the file
        bool asBool;
        std::string asString;
        int32_t asInt;
        double asDouble;
    };
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1; 18446744073709551615 is 2^64 - 1, whose low
    // 32 bits are all ones and read as -1. Floating point goes the other way: 3.9 is cut to 3, and
    // 1e20 is clamped to the largest int32_t.
    const Case cases[] = {
        {"false", false, kString, kInt, kDouble},
        {"\"12\"", kBool, "12", kInt, kDouble},
        {"7", kBool, kString, 7, 7.0},
        {"1", kBool, kString, 1, 1.0},
        {"3.9", kBool, kString, 3, 3.9},
        {"-3.9", kBool, kString, -3, -3.9},
        {"4294967297", kBool, kString, 1, 4294967297.0},
        {"18446744073709551615", kBool, kString, -1, 18446744073709551615.0},
        {"1e20", kBool, kString, 2147483647, 1e20},
        {"-1e20", kBool, kString, -2147483647 - 1, -1e20},
        {"null", kBool, kString, kInt, kDouble},
        {"[1]", kBool, kString, kInt, kDouble},
        {"{\"a\":1}", kBool, kString, kInt, kDouble},
    };
    // Puts the cases into one object under numbered keys, with a comma before each but the first:
    // {"k0":false,"k1":"12", and so on.
    std::string file = "{";
    for (size_t i = 0; i < std::size(cases); ++i) {
        file += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + cases[i].stored;
    }
    writeTestFile(path(), file + "}");
    store.load();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string key = "k" + std::to_string(i);
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(store.getBool(key, kBool), c.asBool);
        EXPECT_EQ(store.getString(key, kString), c.asString);
        EXPECT_EQ(store.getInt(key, kInt), c.asInt);
        EXPECT_DOUBLE_EQ(store.getDouble(key, kDouble), c.asDouble);
        // A stored null counts as not there for has, while get returns null for it just as for an
        // absent key.
        EXPECT_EQ(store.has(key), std::string(c.stored) != "null");
        EXPECT_EQ(store.get(key), json::parse(c.stored));
    }
    EXPECT_TRUE(store.get("absent").is_null());
}

TEST_F(SettingsFile, NullErasesAndEveryChangeRewritesTheFile) {
    store.set("Keep", 1);
    store.set("Gone", "x");
    // nullptr becomes a JSON null, which set takes as an erase.
    store.set("Gone", nullptr);
    EXPECT_FALSE(store.has("Gone"));
    EXPECT_EQ(fileText(), "{\n  \"Keep\": 1\n}");

    // No comparison with what is stored: an erase of nothing and an unchanged value still write.
    std::filesystem::remove(path());
    // With the file deleted beforehand, the text found afterwards can only come from this save.
    store.remove("Absent");
    EXPECT_EQ(fileText(), "{\n  \"Keep\": 1\n}");
    std::filesystem::remove(path());
    store.set("Keep", 1);
    EXPECT_TRUE(fileExists(path()));
}

TEST_F(SettingsFile, TextThatIsNotUtf8DoesNotStopTheSave) {
    store.set("Bad", std::string("a\xFFz"));
    store.set("Good", 1);
    // The one bad byte becomes the three bytes of U+FFFD in the file. Memory keeps the original
    // byte, so the two differ until a load brings the replaced text back.
    EXPECT_EQ(fileText(), "{\n  \"Bad\": \"a\xEF\xBF\xBDz\",\n  \"Good\": 1\n}");
    EXPECT_EQ(store.getString("Bad", ""), "a\xFFz");
}

TEST_F(SettingsFile, SetStringOrEraseTrims) {
    store.setStringOrErase("Name", " a ");
    EXPECT_EQ(store.get("Name"), json("a"));
    store.setStringOrErase("Name", "  ");
    // Two spaces trim to nothing, which erases the key instead of storing an empty string.
    EXPECT_FALSE(store.has("Name"));
    EXPECT_EQ(fileText(), "{}");
}

TEST_F(SettingsFile, LoadKeepsUnknownMembersThroughLaterChanges) {
    store.set("Stale", true);  // replaced by the load
    // The parser skips the UTF-8 mark at the front, and of two members with the same name the
    // later one stands, so Dup reads as 2.
    writeTestFile(path(), "\xEF\xBB\xBF{\"Some.Future\": {\"deep\": [1, 2]}, \"Dup\": 1, \"Dup\": 2, \"Null\": null}");
    store.load();
    EXPECT_FALSE(store.has("Stale"));
    EXPECT_EQ(store.getInt("Dup", 0), 2);
    EXPECT_FALSE(store.has("Null"));
    // A save writes the whole object from memory, so a member no code here knows survives only
    // because load kept it.
    store.set("Library.CoverWidth", 200);
    json written = json::parse(fileText());
    EXPECT_EQ(written["Some.Future"], json::parse("{\"deep\": [1, 2]}"));
    EXPECT_EQ(written["Library.CoverWidth"], 200);
    EXPECT_TRUE(asideFiles().empty());
}

// A file that cannot be used is kept aside, never overwritten by the next change.
TEST_F(SettingsFile, UnusableFileIsMovedAsideAndReported) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first four do not parse, comments and trailing commas included. The last two are valid
    // JSON but not objects, and load sends them down the same road.
    const Case cases[] = {
        {"empty", ""},
        {"comment", "// mine\n{\"a\": 1}"},
        {"trailing comma", "{\"LibraryCollections.Items\": [1, 2],}"},
        {"truncated", "{\"Library.BlockedGames\": [\"x\""},
        {"array", "[1, 2]"},
        {"bare true", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the copy set aside must be the only entry in it after the
        // second load.
        TempDir folder("quarn-settings");
        std::string file = folder.file("settings.json");
        // A good file is loaded first, so that the failing load has values to drop: the old
        // settings must not live on in memory.
        writeTestFile(file, "{\"Before\": 1}");
        Settings settings(file);
        settings.load();
        ASSERT_TRUE(settings.has("Before"));
        writeTestFile(file, c.bytes);
        settings.load();
        EXPECT_FALSE(settings.has("Before"));
        EXPECT_FALSE(pathExists(file));

        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            aside.push_back(entry.path().filename().string());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(aside[0].rfind("settings.json.corrupt-", 0) == 0) << aside[0];
        // 22 is the length of "settings.json.corrupt-". Only digits may follow, because the "-2"
        // ending is added just when the name is already taken.
        EXPECT_TRUE(aside[0].find_first_not_of("0123456789", 22) == std::string::npos) << aside[0];
        std::string kept;
        ASSERT_TRUE(readFile(folder.file(aside[0]), kept));
        EXPECT_EQ(kept, c.bytes);

        std::vector<StatusMessage> status = recentStatus();
        ASSERT_FALSE(status.empty());
        EXPECT_NE(status.back().text.find(aside[0]), std::string::npos) << status.back().text;

        // The rename succeeded, so saving is still allowed: a new file appears at the old path and
        // the copy keeps its bytes.
        settings.set("After", true);
        std::string written;
        ASSERT_TRUE(readFile(file, written));
        EXPECT_EQ(written, "{\n  \"After\": true\n}");
        ASSERT_TRUE(readFile(folder.file(aside[0]), kept));
        EXPECT_EQ(kept, c.bytes);
    }
}

TEST_F(SettingsFile, UnreadableFileIsMovedAsideWithoutReplacingAnEarlierCopy) {
    writeTestFile(path(), "not json");
    store.load();
    // A folder in the file's place cannot be read as a file; it still must not be lost.
    std::filesystem::create_directory(path());
    writeTestFile(joinPath(path(), "inside"), "keep me");
    // Both loads can fall within the same second. The second name then ends in "-2", since the
    // first is in use.
    store.load();

    std::vector<std::string> aside = asideFiles();
    ASSERT_EQ(aside.size(), 2u);
    int folders = 0;
    for (const std::string& name : aside) {
        std::string full = dir.file(name);
        // Directory order does not say which copy is which, so the kind of entry decides what is
        // checked.
        if (dirExists(full)) {
            ++folders;
            EXPECT_TRUE(fileExists(joinPath(full, "inside")));
        } else {
            std::string kept;
            ASSERT_TRUE(readFile(full, kept));
            EXPECT_EQ(kept, "not json");
        }
    }
    EXPECT_EQ(folders, 1);
    store.set("Library.ShowsTitles", false);
    EXPECT_EQ(fileText(), "{\n  \"Library.ShowsTitles\": false\n}");
}

// A FIFO in the file's place would hold the start for ever: it is refused at once and kept aside.
TEST_F(SettingsFile, AFifoInTheFilesPlaceDoesNotHoldTheLoad) {
    test::FifoTrap fifo(path());
    ASSERT_TRUE(fifo.made());
    store.load();
    EXPECT_FALSE(fifo.caughtAReader()) << "the load waited on the FIFO";
    // The read fails but something is at the path, so load sets it aside rather than taking this
    // for a first run.
    EXPECT_EQ(asideFiles().size(), 1u);
    store.set("After", 1);
    EXPECT_EQ(fileText(), "{\n  \"After\": 1\n}");
}

// A change that cannot be written (here: a file size limit, as on a full disk) is reported, kept
// in memory, and written with the next change that can be.
// The file calls a save has made so far in a child, and the one it is killed at.
int saveCallsMade = 0;
// The watcher captures nothing, so both numbers live outside the test. Each forked child changes
// its own copy, and the parent's count stays 0, so every child starts counting from there.
int saveKillAt = 0;

// A save killed at each of its file calls (a crash, a power cut): the next start reads the settings
// as they were before it or after it, and its first save leaves no temporary file behind.
TEST_F(SettingsFile, ASaveKilledAtAnyFileCallLeavesNoTemporaryFileAfterTheNextSave) {
    store.set("Library.CoverWidth", 150);
    // Each round kills the save one call later. If a save makes n calls, rounds 1 to n are killed
    // and round n + 1 runs to its end, which stops the loop; the limit of 50 catches a save that
    // never gets there.
    for (int at = 1;; ++at) {
        SCOPED_TRACE("killed at file call " + std::to_string(at));
        ASSERT_LT(at, 50) << "the save never ended";
        // Empties the output buffers before the fork, so the child holds no copy of the parent's
        // text that it could print again.
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            Settings saving(path());
            saving.load();
            saveKillAt = at;
            // Set after the child's load, so that only the calls of the save are counted. SIGKILL
            // cannot be caught, so no destructor or clean-up code runs, as in a crash.
            platform::setFileCallWatcherForTesting([](const char*) {
                if (++saveCallsMade == saveKillAt) kill(getpid(), SIGKILL);
            });
            saving.set("Library.CoverWidth", 220);
            // Ends the child at once: it must not run on into the parent's half of the test, nor
            // run exit handlers.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool finished = WIFEXITED(status);
        ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));

        // The next start, and its first save.
        Settings next(path());
        next.load();
        // A file that was lost or set aside would give the fallback 0, which is neither the old
        // width nor the new one.
        const int width = next.getInt("Library.CoverWidth", 0);
        EXPECT_TRUE(width == 150 || width == 220) << width;
        next.set("Library.ShowsTitles", true);
        // This rules out a ".corrupt-" copy as well as a temporary file, so the killed save must
        // have left a readable document.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename(), "settings.json") << "left after the next save";
        }
        const json written = json::parse(fileText());
        EXPECT_EQ(written["Library.CoverWidth"], width);
        EXPECT_EQ(written["Library.ShowsTitles"], true);
        // Puts the old width back, so that in the next round 150 again means before the save and
        // 220 after it.
        next.set("Library.CoverWidth", 150);
        if (finished) {
            std::printf("a save made %d file calls; killed at each of them\n", at - 1);
            break;
        }
    }
}

TEST_F(SettingsFile, AChangeThatCannotBeSavedIsReportedAndSavedWithTheNextOne) {
    store.set("Library.CoverWidth", 150);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    // Only the soft limit is lowered, so it can be raised again below. The text to save is 31
    // bytes long and cannot fit in 8.
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    store.set("Library.CoverWidth", 220);
    // Restored before the first check, so that files written from here on are not cut short by the
    // limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);

    const std::vector<StatusMessage> status = recentStatus();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().text.rfind("Could not save the settings: ", 0), 0u) << status.back().text;
    // The failed save leaves the old document whole on disk, while memory already holds 220.
    EXPECT_EQ(json::parse(fileText())["Library.CoverWidth"], 150);
    EXPECT_FALSE(pathExists(path() + ".tmp"));
    EXPECT_EQ(store.getInt("Library.CoverWidth", 0), 220);

    store.set("Library.ShowsTitles", true);
    const json written = json::parse(fileText());
    EXPECT_EQ(written["Library.CoverWidth"], 220);
    EXPECT_EQ(written["Library.ShowsTitles"], true);
}

TEST_F(SettingsFile, ConcurrentSettersLeaveOneValidDocument) {
    const int threads = 4;
    const int rounds = 6;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            for (int i = 0; i < rounds; ++i) {
                store.set("Thread" + std::to_string(t) + ".Count", i);
                store.set("Shared.List", json::array({t, i}));
                // The last round passes an empty string and so erases the key; the earlier ones
                // store "x". Each thread makes its own calls in order, so the erase is its final
                // word on that key.
                store.setStringOrErase("Thread" + std::to_string(t) + ".Gone", i == rounds - 1 ? "" : " x ");
            }
        });
    }
    for (std::thread& worker : workers) worker.join();

    json written = json::parse(fileText());
    ASSERT_TRUE(written.is_object());
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(written["Thread" + std::to_string(t) + ".Count"], rounds - 1);
        EXPECT_FALSE(written.contains("Thread" + std::to_string(t) + ".Gone"));
    }
    // Which thread wrote last is not known, so the file is compared with memory. They must agree
    // because a change and its save happen under one lock.
    EXPECT_EQ(written["Shared.List"], store.get("Shared.List"));
    EXPECT_FALSE(pathExists(path() + ".tmp"));
}

}  // namespace
}  // namespace qn
