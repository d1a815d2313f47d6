// What a RomM download leaves when it is killed: a real download process, fetching from the
// loopback stand-in server, is killed with SIGKILL half-way through the body or as it begins to
// unpack. Its staging entries stay behind it until a sweep, which never touches the entries of a
// download that still runs, in another process or in this one.
#include "romm/staging.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/model/test_support/seed.h"
#include "platform/linux/archive/test_support/test_archives.h"
#include "romm/download.h"
#include "romm/test_support/romm_test_fixture.h"
#include "testing/folder_watch.h"
#include "testing/gate.h"
#include "testing/test_program_child.h"

extern char** environ;

namespace qn::romm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the download process is told by its parent.
constexpr const char* kChildFolder = "QUARN_TEST_ROMM_CHILD_FOLDER";      // the game folder
constexpr const char* kChildServer = "QUARN_TEST_ROMM_CHILD_SERVER";      // the server's address
constexpr const char* kChildUser = "QUARN_TEST_ROMM_CHILD_USER";
constexpr const char* kChildArchive = "QUARN_TEST_ROMM_CHILD_ARCHIVE";    // set: the ROM is an archive
constexpr const char* kChildUnpacking = "QUARN_TEST_ROMM_CHILD_UNPACKING";  // written once it unpacks

constexpr int kChildRom = 9;
constexpr size_t kBodyHalf = 200000;

// The entries of the folder that are a download's staging entries.
std::vector<std::string> stagingEntries(const std::string& folder) {
    std::vector<std::string> staged;
    for (const std::string& entry : test::entriesBelow(folder)) {
        if (isStagingName(entry)) staged.push_back(entry);
    }
    return staged;
}

// The download process itself, which the tests below start and kill: one RomM-only game fetched
// into the folder it is given. With an archive it stops for good where the unpacking begins (the
// first free-space question with the unpack folder made), after saying so in a file.
TEST(RommDownloadProcess, DownloadsOneGame) {
    const char* folder = std::getenv(kChildFolder);
    if (folder == nullptr) GTEST_SKIP() << "runs only as the download process the kill tests start";
    const bool archive = std::getenv(kChildArchive) != nullptr;
    Settings::instance().set("ROMM.ServerURL", std::getenv(kChildServer));
    Settings::instance().set("ROMM.Username", std::getenv(kChildUser));
    Store& store = Store::instance();
    std::string error;
    ASSERT_TRUE(store.open(joinPath(dataFolder(), "GameLibrary.db"), error)) << error;
    test::seed(store, Emulator{.id = "nes"});
    test::seed(store, GameFolder{.id = "games", .emulatorID = "nes", .folderPath = folder});
    test::seed(store, Game{.id = "g1",
                           .romPath = "/ROMM/nes/Child (USA).nes",
                           .emulatorIDString = "nes",
                           .rommRomID = kChildRom,
                           .rommFileName = archive ? "Child (USA)" : "Child (USA).nes",
                           .rommHasMultipleFiles = archive});
    if (archive) {
        const std::string unpacking = std::getenv(kChildUnpacking);
        setFreeSpaceReader([unpacking, folder = std::string(folder)](const std::string&) -> std::optional<uint64_t> {
            for (const std::string& entry : test::entriesBelow(folder)) {
                if (isStagingName(entry) && fs::is_directory(joinPath(folder, entry))) {
                    test::writeTestFile(unpacking, "unpacking");
                    for (;;) pause();
                }
            }
            return std::nullopt;
        });
    }
    runDownload("g1", false);
    ADD_FAILURE() << "the download ended before it was killed";
}

class RommStaging : public test::RommFixture {
protected:
    void SetUp() override {
        RommFixture::SetUp();
        signIn();
        fs::create_directories(folder);
        fs::create_directories(childTemp);
        watch.emplace(folder);
        test::seed(store, Emulator{.id = "nes", .name = "nes", .supportedFileTypesCSV = "nes"});
        test::seedFolder(store, {.emulatorID = "nes", .folderPath = folder});
        // The child's body: half of it, then nothing until the test lets it go on.
        server.reply("/api/roms/" + std::to_string(kChildRom), 500, "{}");
        serveHalfThenWait("/api/roms/9/content/.*", childBody);
    }

    void TearDown() override {
        killChild();
        childBody.open();
        liveBody.open();
        jobRunner().waitUntilIdle(std::chrono::seconds(20));
        setFreeSpaceReader({});
        RommFixture::TearDown();
    }

    void serveHalfThenWait(const std::string& pattern, test::Gate& gate) {
        server.route(pattern, [&gate](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(2 * kBodyHalf, "application/octet-stream",
                                     [&gate](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == kBodyHalf) gate.wait();
                                         const std::string half(kBodyHalf, 'b');
                                         return sink.write(half.data(), half.size());
                                     });
        });
    }

    // Starts the download process (this test program, running only the test above).
    void startChild(bool archive) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        }
        // Its data folder lands here, and goes with the test's folder: a killed child leaves it.
        env.push_back("TMPDIR=" + childTemp);
        env.push_back(std::string(kChildFolder) + "=" + folder);
        env.push_back(std::string(kChildServer) + "=" + server.url());
        env.push_back(std::string(kChildUser) + "=" + server.user());
        env.push_back(std::string(kChildUnpacking) + "=" + unpacking);
        if (archive) env.push_back(std::string(kChildArchive) + "=1");
        child = test::startTestProgram("RommDownloadProcess.DownloadsOneGame", env, childLog);
        ASSERT_GT(child, 0);
    }

    // Waits until the child is half-way through the body: its ".part" file (one not among the
    // others) holds the first half.
    bool childHalfWay(const std::vector<std::string>& others = {}) {
        return watch->waitUntil([&] {
            for (const std::string& entry : stagingEntries(folder)) {
                const std::optional<uint64_t> size = fileSize(joinPath(folder, entry));
                if (std::find(others.begin(), others.end(), entry) != others.end()) continue;
                if (endsWith(entry, ".part") && size && *size >= kBodyHalf) return true;
            }
            return false;
        });
    }

    void killChild() {
        if (child <= 0) return;
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended on its own:\n" << test::readTestFile(childLog);
        child = -1;
    }

    std::string childOutput() { return test::readTestFile(childLog); }

    std::string folder = dir.file("games");
    std::string childTemp = dir.file("child-tmp");
    std::string childLog = dir.file("child.log");
    std::string unpacking = dir.file("unpacking");
    std::optional<test::FolderWatch> watch;
    test::Gate childBody;
    test::Gate liveBody;
    pid_t child = -1;
};

TEST_F(RommStaging, AKilledDownloadLeavesEntriesThatTheNextSweepRemoves) {
    struct Case {
        const char* what;
        bool archive;
        size_t entries;  // the ".part" file; or the downloaded archive and its unpack folder
    };
    const std::string archiveFile = dir.file("rom.zip");
    ASSERT_TRUE(test::writeTestArchive(archiveFile, test::ArchiveKind::Zip, {{"Child (USA).cue", "FILE"}}));
    for (const Case& c : {Case{"half-way through the body", false, 1}, Case{"as it unpacks", true, 2}}) {
        SCOPED_TRACE(c.what);
        if (c.archive) {
            server.reply("/api/roms/9/content/.*", 200, test::readTestFile(archiveFile), "application/octet-stream");
        }
        startChild(c.archive);
        test::FolderWatch marker(dir.path());
        ASSERT_TRUE(c.archive ? marker.waitUntil([this] { return fs::exists(unpacking); }) : childHalfWay())
            << childOutput();
        const std::vector<std::string> staged = stagingEntries(folder);
        ASSERT_EQ(staged.size(), c.entries) << childOutput();

        EXPECT_EQ(sweepStagingInGameFolders(), 0) << "the download still runs, in another process";
        EXPECT_EQ(stagingEntries(folder), staged);

        killChild();
        EXPECT_EQ(stagingEntries(folder), staged) << "a killed download cannot clean up";
        EXPECT_EQ(sweepStagingInGameFolders(), static_cast<int>(c.entries));
        EXPECT_TRUE(test::entriesBelow(folder).empty());
    }
}

TEST_F(RommStaging, ADownloadSweepsItsFolderButNotARunningDownload) {
    // A download of this process held half-way, and a killed download's ".part" file beside it.
    test::seedLast(store, {.id = "live", .title = "Live", .romPath = "/ROMM/nes/Live (USA).nes",
                           .emulatorIDString = "nes", .rommRomID = 8, .rommFileName = "Live (USA).nes"});
    server.reply("/api/roms/8", 500, "{}");
    serveHalfThenWait("/api/roms/8/content/.*", liveBody);
    const JobHandle running = download("live", false);
    std::vector<std::string> runningEntries;
    ASSERT_TRUE(liveBody.waitArrival());
    ASSERT_TRUE(watch->waitUntil([&] { return !(runningEntries = stagingEntries(folder)).empty(); }));
    startChild(false);
    ASSERT_TRUE(childHalfWay(runningEntries)) << childOutput();
    killChild();
    ASSERT_EQ(stagingEntries(folder).size(), 2u);

    test::seedLast(store, {.id = "next", .title = "Next", .romPath = "/ROMM/nes/Next (USA).nes",
                           .emulatorIDString = "nes", .rommRomID = 7, .rommFileName = "Next (USA).nes"});
    server.reply("/api/roms/7", 200, json({{"id", 7}, {"fs_size_bytes", 4}}).dump());
    server.reply("/api/roms/7/content/.*", 200, "next", "application/octet-stream");
    const JobHandle nextJob = download("next", false);
    ASSERT_TRUE(nextJob.waitFor(std::chrono::seconds(20)));
    EXPECT_EQ(test::readTestFile(joinPath(folder, "Next (USA).nes")), "next");
    EXPECT_EQ(stagingEntries(folder), runningEntries) << "the killed download's entry went, the running one's stayed";

    liveBody.open();
    ASSERT_TRUE(running.waitFor(std::chrono::seconds(20)));
    EXPECT_EQ(test::entriesBelow(folder), (std::vector<std::string>{"Live (USA).nes", "Next (USA).nes"}));
}

}  // namespace
}  // namespace qn::romm
