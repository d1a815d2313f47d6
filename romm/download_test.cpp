// Downloads of RomM-only games against the loopback stand-in server, into real game folders of a
// real store file, with the free space of each folder set by the test. The library's Play, the
// UI thread's queue and its message boxes are recorded.
#include "romm/download.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "foundation/jobs.h"
#include "foundation/status.h"
#include "library/model/test_support/seed.h"
#include "platform/linux/archive/test_support/test_archives.h"
#include "romm/library_actions.h"
#include "romm/romm_state.h"
#include "romm/test_support/romm_test_fixture.h"
#include "testing/eventually.h"
#include "testing/folder_watch.h"
#include "testing/gate.h"
#include "testing/small_volume.h"

namespace qn::romm {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kRomName = "Zelda (USA).nes";
// Leaves the file name open, so the same route still serves g1 after makeMultiFile() has renamed
// its ROM.
constexpr const char* kContentPattern = "/api/roms/7/content/.*";

// Gives each test a signed-in server, an emulator "nes" and the game g1, which has a server path
// but no local file. The two game folders exist on disk only; a test adds them to the store with
// seedFolder(), in the order it wants them tried. Work the job posts to the UI thread waits in
// tasks until shownMessages() runs it, so a message or a Play shows up only after that call.
class RommDownload : public test::RommFixture {
protected:
    void SetUp() override {
        RommFixture::SetUp();
        signIn();
        fs::create_directories(folderA);
        fs::create_directories(folderB);
        test::seed(store, Emulator{.id = "nes", .name = "nes", .supportedFileTypesCSV = "nes"});
        test::seedLast(store, {.id = "g1", .title = "Zelda", .romPath = std::string("/ROMM/nes/") + kRomName,
                               .emulatorIDString = "nes", .rommStatus = "in_romm", .rommRomID = 7,
                               .rommFileName = kRomName, .rommImported = true});
        // These callbacks are called from the job's thread as well as from the test's, so each one
        // takes the lock before it records. Posted tasks are only stored here, never run, which
        // keeps UI work off the job's thread.
        setLibraryActions({[] {},
                           [this](const std::string& id) {
                               std::lock_guard<std::mutex> lock(recorded);
                               played.push_back(id);
                           },
                           [this](std::function<void()> task) {
                               std::lock_guard<std::mutex> lock(recorded);
                               tasks.push_back(std::move(task));
                           },
                           [this](const std::string& title, const std::string& body) {
                               std::lock_guard<std::mutex> lock(recorded);
                               messages.push_back(title + ": " + body);
                           }});
        // A folder the test does not list has 1 TiB free (2^40 bytes), so only tests about space
        // need to set figures. A listed folder with an empty value stands for one whose free space
        // is unknown. The lookup is by exact path.
        setFreeSpaceReader([this](const std::string& folder) -> std::optional<uint64_t> {
            std::lock_guard<std::mutex> lock(recorded);
            const auto it = freeSpace.find(folder);
            if (it == freeSpace.end()) return uint64_t{1} << 40;
            return it->second;
        });
    }

    void TearDown() override {
        // The callbacks and the reader capture this fixture, so they are taken out before it goes
        // away; a later call would reach a destroyed object.
        setLibraryActions({});
        setFreeSpaceReader({});
        RommFixture::TearDown();
    }

    // The ROM becomes one of several files, sent as an archive, whose size the server does not tell.
    void makeMultiFile() {
        // Works on a copy of the row and saves it back. Nothing undoes the change within a test,
        // so a case that needs the single file has to run before this call.
        Game g = *game("g1");
        g.rommFileName = "Game (USA)";
        g.rommHasMultipleFiles = true;
        save(g);
        server.reply("/api/roms/7", 500, "{}");
    }

    // The size in this answer is independent of the body the content route sends, so a test can
    // announce one length and deliver another.
    void serveSize(int64_t size) { server.reply("/api/roms/7", 200, json({{"id", 7}, {"fs_size_bytes", size}}).dump()); }
    void serveBody(const std::string& body) {
        server.reply(kContentPattern, 200, body, "application/octet-stream");
    }

    // Starts the download, waits for the job and runs what it posted to the UI thread; returns the
    // messages it showed.
    std::vector<std::string> downloadAndWait(bool play = false, const std::string& gameId = "g1") {
        // A download of the game already running makes no job: then it is the one waited for.
        const JobHandle job = download(gameId, play);
        // With a handle only that job is waited for, so another game's download may still be held
        // at a gate. Without one the whole runner has to become idle.
        EXPECT_TRUE(job ? job.waitFor(std::chrono::seconds(20)) : jobRunner().waitUntilIdle(std::chrono::seconds(20)));
        // The game must count as no longer downloading once its job has ended, even though the
        // tasks it posted have not run yet.
        EXPECT_FALSE(isDownloading(gameId));
        return shownMessages();
    }

    // Runs the job on this thread (which alone sees a SmallVolume) and returns the messages.
    std::vector<std::string> downloadHere() {
        // Runs without a job handle or a wait: when runDownload() returns, whatever it posted is
        // already in tasks.
        runDownload("g1", false);
        return shownMessages();
    }

    std::vector<std::string> shownMessages() {
        std::vector<std::function<void()>> posted;
        {
            // The tasks are moved out under the lock and run without it. A task that shows a
            // message or plays the game takes the same non-recursive mutex, so running it under
            // the lock would deadlock.
            std::lock_guard<std::mutex> lock(recorded);
            posted.swap(tasks);
        }
        for (auto& task : posted) task();
        std::lock_guard<std::mutex> lock(recorded);
        // Leaves the list empty, so the next call returns only what was shown since this one.
        return std::exchange(messages, {});
    }

    // A list of exactly one message: comparing with it also proves that the user was not told
    // twice.
    static std::vector<std::string> failed(const std::string& text) { return {"ROMM download failed: " + text}; }

    std::string statusText() {
        std::string text;
        for (const StatusMessage& line : recentStatus()) text += line.text + "\n";
        return text;
    }

    std::string folderA = dir.file("games-a");
    std::string folderB = dir.file("games-b");
    // Guards the four members below. The tests set freeSpace and read played without it, which
    // holds only because they do so while no job is running.
    std::mutex recorded;
    std::vector<std::function<void()>> tasks;
    std::vector<std::string> messages;
    std::vector<std::string> played;
    // No entry means 1 TiB, an empty value means unknown, and a number is returned as it is,
    // however much a download has written meanwhile.
    std::map<std::string, std::optional<uint64_t>> freeSpace;
};

TEST_F(RommDownload, APlaceholderDownloadsInstallsAndPlays) {
    // The folder is stored with a trailing slash here; the path expected below still has a single
    // slash before the file name.
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA + "/"});
    const std::string body(300000, '\x4e');
    serveSize(static_cast<int64_t>(body.size()));
    serveBody(body);

    // Play is requested, and downloadAndWait() also runs the posted tasks, so played is complete
    // when it returns.
    EXPECT_TRUE(downloadAndWait(true).empty());
    const Game g = *game("g1");
    EXPECT_EQ(g.romPath, folderA + "/" + kRomName);
    // Both the path and the imported flag have to change, or the row would still count as a
    // placeholder and not as an installed game.
    EXPECT_EQ(g.rommImported, false);
    EXPECT_FALSE(g.isRommPlaceholder());
    EXPECT_TRUE(test::readTestFile(g.romPath) == body);
    EXPECT_EQ(test::entriesBelow(folderA), std::vector<std::string>{kRomName}) << "no temporary file is left";
    EXPECT_EQ(played, std::vector<std::string>{"g1"});
    EXPECT_NE(statusText().find("Downloading Zelda from ROMM...\nDownloaded Zelda.\n"), std::string::npos) << statusText();

    // The request is recorded under the decoded path, with the space and the brackets of the name
    // as they are.
    const auto content = server.requestsTo("/api/roms/7/content/Zelda (USA).nes");
    ASSERT_EQ(content.size(), 1u);
    // Accept is sent twice, and reading a single value would show only one of them. equal_range()
    // collects both, in the order they were sent.
    const auto accept = content[0].headers.equal_range("Accept");
    std::vector<std::string> accepted;
    for (auto it = accept.first; it != accept.second; ++it) accepted.push_back(it->second);
    EXPECT_EQ(accepted, (std::vector<std::string>{"application/json", "*/*"}));
    EXPECT_EQ(server.requestsTo("/api/roms/7").size(), 1u);
}

TEST_F(RommDownload, TwoCallsStartOneJobAndProgressFollowsTheBody) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    serveSize(1000);
    // The first gate holds back the size answer, which keeps the job running while the second call
    // and the first progress check are made. The second stops the body halfway, so the progress
    // stands still at a known value.
    test::Gate sizeAsked, halfSent;
    server.setHook([&](const httplib::Request& req, httplib::Response&) {
        if (req.path == "/api/roms/7") sizeAsked.wait();
    });
    server.route(kContentPattern, [&](const httplib::Request&, httplib::Response& res) {
        // The provider is asked for the rest of the body from each offset. It sends 500 bytes at
        // offset 0 and blocks at offset 500, so the client holds 500 of 1000 bytes and the
        // progress is 0.5.
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 500) halfSent.wait();
                                     return sink.write(std::string(500, 'h').data(), 500);
                                 });
    });

    download("g1", false);
    download("g1", false);
    EXPECT_TRUE(isDownloading("g1"));
    // The job is running but has no body yet, so this is the "unknown" value and not 0.
    EXPECT_EQ(downloadProgress("g1"), -1.0);
    sizeAsked.open();
    // Polled, because the bytes reach the client at some moment after the gate opens.
    EXPECT_TRUE(test::eventually([] { return downloadProgress("g1") == 0.5; }));
    halfSent.open();
    EXPECT_TRUE(downloadAndWait().empty());
    EXPECT_EQ(downloadProgress("g1"), -1.0);
    EXPECT_EQ(server.requestsTo("/api/roms/7").size(), 1u) << "one job";
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), std::string(1000, 'h'));
}

TEST_F(RommDownload, WithoutALengthTheProgressStaysUnknown) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    // The failed size request does not end the download; it goes on without a size.
    server.reply("/api/roms/7", 404, "{}");
    test::Gate allSent;
    server.route(kContentPattern, [&](const httplib::Request&, httplib::Response& res) {
        // A chunked answer carries no Content-Length. Seven bytes go out at offset 0, then the
        // gate keeps the body open until the test has looked at the progress.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("chunked", 7);
            allSent.wait();
            sink.done();
            return true;
        });
    });
    // Set up before the download starts, so that the arrival of the file cannot be missed.
    test::FolderWatch landing(folderA);
    download("g1", false);
    // The body is still open at this point, so the entry is the unfinished download: it is written
    // inside the game folder itself, which is why the tests check that nothing of it stays behind.
    EXPECT_TRUE(landing.waitUntil([this] { return test::entriesBelow(folderA).size() == 1; }));
    EXPECT_EQ(downloadProgress("g1"), -1.0);
    allSent.open();
    EXPECT_TRUE(downloadAndWait().empty());
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), "chunked");
}

TEST_F(RommDownload, FailedTransfersLeaveTheGameAndTheFolderAsTheyWere) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    serveSize(1000);
    struct Case {
        const char* what;
        std::function<void(test::FakeRommServer&)> serve;
        std::string message;
    };
    // The order matters: each case replaces the content route of the one before, and the last one
    // stops the server for good.
    const std::vector<Case> cases = {
        {"not found", [](test::FakeRommServer& s) { s.reply(kContentPattern, 404, "{}"); }, "ROMM HTTP 404"},
        {"rejected", [](test::FakeRommServer& s) { s.reply(kContentPattern, 401, "{}"); },
         "ROMM rejected the username or password."},
        {"cut short",
         [](test::FakeRommServer& s) {
             s.route(kContentPattern, [](const httplib::Request&, httplib::Response& res) {
                 // Promises 1000 bytes, sends 10 and gives up, so the client sees the connection
                 // end before the promised length.
                 res.set_content_provider(1000, "application/octet-stream",
                                          [](size_t, size_t, httplib::DataSink& sink) {
                                              sink.write("only ten b", 10);
                                              return false;
                                          });
             });
         },
         "The download did not finish."},
        // Far more than the 1000 bytes announced: cut at the announced size and a margin.
        {"more than announced",
         [](test::FakeRommServer& s) {
             s.route(kContentPattern, [](const httplib::Request&, httplib::Response& res) {
                 res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                     // The server stops by itself after 4 MiB (64 chunks of 65536 bytes), so a
                     // client that took everything would fail the comparison below instead of
                     // downloading forever.
                     if (offset >= (size_t{4} << 20)) {
                         sink.done();
                         return true;
                     }
                     const std::string chunk(65536, 'x');
                     return sink.write(chunk.data(), chunk.size());
                 });
             });
         },
         "The download did not finish: ROMM sent more than the 1000 bytes it announced for this game."},
        {"server gone", [](test::FakeRommServer& s) { s.stop(); }, ""},
    };
    // The complete row is kept for comparison, so a change to any compared field counts, not just
    // one to the path.
    const Game before = *game("g1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve(server);
        const std::vector<std::string> shown = downloadAndWait();
        // Fatal on purpose: the next line reads shown[0].
        ASSERT_EQ(shown.size(), 1u);
        // rfind() with position 0 tests for a prefix. The case without a message therefore accepts
        // any text after "ROMM download failed: ", since the wording of a connection error is not
        // fixed here.
        EXPECT_EQ(shown[0].rfind(failed(c.message)[0], 0), 0u) << shown[0];
        EXPECT_EQ(*game("g1"), before);
        EXPECT_TRUE(test::entriesBelow(folderA).empty());
    }
}

TEST_F(RommDownload, FreeSpaceDecidesTheFolder) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderB});
    serveSize(1000000);
    // The body is far shorter than the size announced above and the download still succeeds: a
    // body below that size is not taken as cut short when its own length is complete.
    serveBody(std::string(1000, 'r'));

    // The ROM needs 1000000 bytes plus the headroom of 67108864, so both folders are one byte
    // short. 1000000 / 1048576 is 0.95, shown as "1 MB".
    freeSpace = {{folderA, 1000000 + 67108863}, {folderB, 1000000 + 67108863}};
    EXPECT_EQ(downloadAndWait(),
              failed("Not enough storage to download this game (needs 1 MB). None of its 2 game folders has enough free "
                     "space. Free up space or add a game folder on another drive (Emulators, Edit...)."));
    EXPECT_TRUE(server.requestsTo("/api/roms/7/content/Zelda (USA).nes").empty());

    // One byte more and the second folder just fits, while the first, still short, has to be
    // passed over.
    freeSpace[folderB] = 1000000 + 67108864;
    EXPECT_TRUE(downloadAndWait().empty());
    EXPECT_EQ(game("g1")->romPath, folderB + "/" + kRomName);
    EXPECT_TRUE(test::entriesBelow(folderA).empty());
    EXPECT_EQ(test::entriesBelow(folderB), std::vector<std::string>{kRomName});
}

TEST_F(RommDownload, WithoutASizeEveryFolderTakesIt) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    // romSize() gives none for a negative size, so candidateFolders() keeps the folder although
    // the reader reports 0 bytes free.
    server.reply("/api/roms/7", 200, R"({"id": 7, "fs_size_bytes": -5})");
    serveBody("rom");
    freeSpace = {{folderA, 0}};
    EXPECT_TRUE(downloadAndWait().empty());
    EXPECT_EQ(game("g1")->romPath, folderA + "/" + kRomName);
}

TEST_F(RommDownload, WhatIsAlreadyInAGameFolderIsKeptByteForByte) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    serveSize(3);
    serveBody("new");
    test::writeTestFile(folderA + "/" + kRomName, "mine");
    // The name is taken in the only folder, which is known before the transfer: the content route
    // sees no request.
    EXPECT_EQ(downloadAndWait(), failed("The game folder " + folderA + " already has " + kRomName +
                                        ". Move or rename it, then download again."));
    EXPECT_TRUE(server.requestsTo("/api/roms/7/content/Zelda (USA).nes").empty()) << "nothing fetched in vain";
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), "mine");

    // With a second folder the taken name no longer ends the download; the first folder is skipped
    // and the ROM goes to the next one.
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderB});
    EXPECT_TRUE(downloadAndWait().empty());
    EXPECT_EQ(game("g1")->romPath, folderB + "/" + kRomName);
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), "mine");
    EXPECT_EQ(test::entriesBelow(folderA), std::vector<std::string>{kRomName});
}

TEST_F(RommDownload, AFileThatAppearsDuringTheDownloadIsKeptAndTheNextFolderGetsACopy) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderB});
    serveSize(3);
    server.route(kContentPattern, [&](const httplib::Request&, httplib::Response& res) {
        // Written while the content request is being answered, so after the job has looked for an
        // existing file and before it installs its own. Only a check at the moment of installing
        // can notice it.
        test::writeTestFile(folderA + "/" + kRomName, "mine");
        res.set_content("new", "application/octet-stream");
    });
    EXPECT_TRUE(downloadAndWait().empty());
    EXPECT_EQ(game("g1")->romPath, folderB + "/" + kRomName);
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), "mine");
    EXPECT_EQ(test::readTestFile(folderB + "/" + kRomName), "new");
    // The download had begun in the first folder; only the user's file may remain there, with no
    // temporary file beside it.
    EXPECT_EQ(test::entriesBelow(folderA), std::vector<std::string>{kRomName});
    EXPECT_EQ(test::entriesBelow(folderB), std::vector<std::string>{kRomName});
}

TEST_F(RommDownload, ARomOfSeveralFilesIsUnpackedIntoAFolderOfItsName) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    makeMultiFile();
    // The archive is built outside both game folders, so it does not appear in their listings.
    const std::string archive = dir.file("rom.zip");
    ASSERT_TRUE(test::writeTestArchive(archive, test::ArchiveKind::Zip,
                                       {{"Game (USA).cue", "FILE"}, {"Game (USA) (Track 1).bin", "track"}}));
    serveBody(test::readTestFile(archive));
    EXPECT_TRUE(downloadAndWait().empty());
    // The row points at the folder and not at one of the files in it.
    EXPECT_EQ(game("g1")->romPath, folderA + "/Game (USA)");
    EXPECT_EQ(test::entriesBelow(folderA), (std::vector<std::string>{"Game (USA)", "Game (USA)/Game (USA) (Track 1).bin",
                                                       "Game (USA)/Game (USA).cue"}));
    EXPECT_EQ(test::readTestFile(folderA + "/Game (USA)/Game (USA).cue"), "FILE");
}

TEST_F(RommDownload, AHostileArchiveIsNotUnpackedAndNothingLandsOutside) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    makeMultiFile();
    // The archives are written to a directory of their own. In dir they would change the listing
    // that has to stay the same.
    const test::TempDir archives("quarn-romm-archives");
    const std::string archive = archives.file("rom");
    struct Case {
        const char* what;
        std::function<bool()> write;
        std::string message = "The ROMM download could not be unzipped.";
    };
    using test::ArchiveKind;
    const auto tar = [&](const std::vector<test::TestEntry>& entries) {
        // The entries are captured by value because the closure runs later, when the argument of
        // tar() is gone; archive outlives it and is captured by reference.
        return [&, entries] { return test::writeTestArchive(archive, ArchiveKind::Tar, entries); };
    };
    // Read as plain text, "d/d/../.." ends where it began, but with "d" pointing to "." both steps
    // up start at the folder itself and end two levels above it. In the case with the links
    // swapped, "d" does not exist yet when "esc" comes up, so looking at the disk at that moment
    // would not show where it leads.
    const std::vector<Case> cases = {
        {"climbs out", [&] { return test::writeTestArchive(archive, ArchiveKind::Zip, {{"ok", "1"}, {"../../x", "2"}}); }},
        {"absolute", tar({{dir.file("abs"), "2"}})},
        {"link to the root", tar({{"r", "", AE_IFLNK, "/"}})},
        // Each text stays inside, but "d" is the folder itself: every ".." climbs above it.
        {"link through a link", tar({{"d", "", AE_IFLNK, "."}, {"esc", "", AE_IFLNK, "d/d/../.."}})},
        {"link through a link to a named path",
         tar({{"d", "", AE_IFLNK, "."}, {"esc", "", AE_IFLNK, "d/d/d/d/d/d/../../../../../../tmp"}})},
        {"link made before the link it goes through", tar({{"esc", "", AE_IFLNK, "d/.."}, {"d", "", AE_IFLNK, "."}})},
        {"device", tar({{"zero", "", AE_IFCHR}})},
        {"huge size claim", [&] { return test::writeTarClaimingHugeSize(archive, "huge.bin", 100); },
         "Not enough storage to download this game. Its game folder doesn't have enough free space. Free up space "
         "or add a game folder on another drive (Emulators, Edit...)."},
        {"not an archive",
         [&] {
             // Only the first three bytes of a ZIP signature, too short for any archive format to
             // be recognised.
             test::writeTestFile(archive, "PK\x03");
             return true;
         }},
    };
    // Taken once before the loop and compared after each case, so an entry left by one of them
    // anywhere below dir is noticed.
    const auto outside = test::entriesBelow(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.write());
        serveBody(test::readTestFile(archive));
        // A finite figure of 1 GiB: the size claimed by the "huge" entry must exceed it, so that
        // case ends with the storage message and not with the unzip one.
        freeSpace = {{folderA, uint64_t{1} << 30}};
        EXPECT_EQ(downloadAndWait(), failed(c.message));
        EXPECT_TRUE(test::entriesBelow(folderA).empty());
        EXPECT_EQ(test::entriesBelow(dir.path()), outside);
        EXPECT_EQ(game("g1")->romPath, "/ROMM/nes/Zelda (USA).nes");
    }
}

// A disk that fills while the ROM is written, with no free-space figure to warn of it (or one
// that was out of date): nothing is installed, nothing is left, and the user reads why.
TEST_F(RommDownload, ADiskThatFillsUpInstallsNothing) {
    const std::string small = dir.file("small");
    test::SmallVolume volume(small, 4 << 20);
    // Not every machine lets a test mount a volume, so the test is skipped there and not failed.
    if (!volume.mounted()) GTEST_SKIP() << "no small disk to fill here (" << volume.whyNot() << ")";
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = small});
    // Unknown free space keeps the folder a candidate, so the lack of room comes to light only
    // when a write fails.
    freeSpace = {{small, std::nullopt}};
    struct Case {
        const char* what;
        bool multipleFiles;
        std::vector<test::TestEntry> entries;  // none: the body is one file of 6 MiB
    };
    // Compressed, each archive is a few KiB; unpacked, it does not fit.
    const std::vector<Case> cases = {
        {"one file", false, {}},
        {"archive of one big file", true, {{"Game (USA).bin", std::string(6 << 20, 'b')}, {"Game (USA).cue", "FILE"}}},
        {"archive of many files",
         true,
         {{"1.bin", std::string(3 << 20, '1')}, {"2.bin", std::string(3 << 20, '2')}, {"3.bin", "3"}}},
    };
    // Lies in dir and not on the small volume, so the archive itself takes none of the 4 MiB.
    const std::string archive = dir.file("rom.zip");
    // No "(needs ...)" part, because the size request is answered with an error in every case.
    const std::string message = "Not enough storage to download this game. Its game folder doesn't have enough free "
                                "space. Free up space or add a game folder on another drive (Emulators, Edit...).";
    // The single file has to come first, since makeMultiFile() changes the stored game for the
    // cases after it. In the last case the first 3 MiB file fits and the second does not, so a
    // file that was already complete has to be removed as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.multipleFiles) {
            makeMultiFile();
            ASSERT_TRUE(test::writeTestArchive(archive, test::ArchiveKind::Zip, c.entries));
            serveBody(test::readTestFile(archive));
        } else {
            server.reply("/api/roms/7", 500, "{}");
            serveBody(std::string(6 << 20, 'r'));
        }
        const Game before = *game("g1");
        EXPECT_EQ(downloadHere(), failed(message));
        EXPECT_EQ(*game("g1"), before);
        EXPECT_TRUE(test::entriesBelow(small).empty());
        EXPECT_EQ(statusText().find("Downloaded"), std::string::npos) << statusText();
    }
}

// Two downloads into one folder: the second sees the room the first still has to fill.
TEST_F(RommDownload, TwoDownloadsIntoOneFolderDoNotCountTheSameSpace) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    const int64_t size = 1000000;
    // 69108863 bytes. The first download alone leaves 68108863, above the headroom of 67108864.
    // With its 1000000 bytes counted as taken, the second would leave 67108863, one byte too few.
    freeSpace = {{folderA, 2 * size + 67108864 - 1}};
    serveSize(size);
    test::Gate firstBody;
    server.route(kContentPattern, [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
            // Blocks before the first byte, so nothing of the first ROM has arrived while the
            // second download is judged. Only a claim on the space can make the difference.
            if (offset == 0) firstBody.wait();
            const std::string chunk(static_cast<size_t>(size) - offset, 'z');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    // The second game has its own ROM id, and so its own size and content routes; kContentPattern
    // matches ROM 7 alone.
    test::seedLast(store, {.id = "g2", .title = "Metroid", .romPath = "/ROMM/nes/Metroid (USA).nes",
                           .emulatorIDString = "nes", .rommRomID = 8, .rommFileName = "Metroid (USA).nes"});
    server.reply("/api/roms/8", 200, json({{"id", 8}, {"fs_size_bytes", size}}).dump());
    server.reply("/api/roms/8/content/.*", 200, std::string(size, 'm'), "application/octet-stream");

    // Started directly, because downloadAndWait() would wait for a job that is held at the gate.
    const JobHandle first = download("g1", false);
    // Once the content handler has reached the gate, the first job has chosen its folder. Starting
    // the second one earlier would leave it to chance which of them gets the space.
    ASSERT_TRUE(firstBody.waitArrival());
    EXPECT_EQ(downloadAndWait(false, "g2"),
              failed("Not enough storage to download this game (needs 1 MB). Its game folder doesn't have enough free "
                     "space. Free up space or add a game folder on another drive (Emulators, Edit...)."));
    EXPECT_TRUE(server.requestsTo("/api/roms/8/content/Metroid (USA).nes").empty());
    firstBody.open();
    EXPECT_TRUE(first.waitFor(std::chrono::seconds(20)));
    EXPECT_FALSE(isDownloading("g1"));
    EXPECT_TRUE(shownMessages().empty());
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), std::string(size, 'z'));

    // The reader still reports the same figure, although a ROM now lies in the folder. It is
    // enough again because the first job's 1000000 bytes are no longer set aside.
    EXPECT_TRUE(downloadAndWait(false, "g2").empty()) << "the first one's claim ended with it";
    EXPECT_EQ(game("g2")->romPath, folderA + "/Metroid (USA).nes");
}

TEST_F(RommDownload, AFolderThatCannotTakeTheArchiveIsLeftCleanForTheNext) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderB});
    makeMultiFile();
    const std::string archive = dir.file("rom.tgz");
    ASSERT_TRUE(test::writeTestArchive(archive, test::ArchiveKind::TarGz, {{"disc.bin", std::string(5000, 'd')}}));
    serveBody(test::readTestFile(archive));
    // Unpacked, the file needs 5000 bytes plus the headroom, one byte more than this. No size is
    // announced, so the folder passes candidateFolders() and turns out too small only when the
    // archive is unpacked.
    freeSpace = {{folderA, 67108864 + 4999}};
    EXPECT_TRUE(downloadAndWait().empty());
    // The second folder is not listed in freeSpace and so has 1 TiB.
    EXPECT_EQ(game("g1")->romPath, folderB + "/Game (USA)");
    EXPECT_TRUE(test::entriesBelow(folderA).empty()) << "the download and the half-unpacked folder are gone";
    EXPECT_EQ(test::readTestFile(folderB + "/Game (USA)/disc.bin"), std::string(5000, 'd'));
}

TEST_F(RommDownload, RefusalsBeforeAnythingIsFetched) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    const std::string unsafe = "ROMM sent a file name Quarn cannot use safely.";
    auto named = [this](const std::string& name) {
        // The name is captured by value: the closure runs in the loop, long after the argument has
        // gone.
        return [this, name] {
            test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
            Game g = *game("g1");
            g.rommFileName = name;
            save(g);
        };
    };
    const std::vector<Case> cases = {
        {"no ROM id",
         [this] {
             Game g = *game("g1");
             // Without the id there is no server path to ask for, so the game is refused although
             // its row exists.
             g.rommRomID.reset();
             save(g);
         },
         "This game has no ROMM file to download."},
        {"no game", [this] { store.deleteGame("g1"); }, "This game has no ROMM file to download."},
        {"no game folder", [] {}, "This emulator has no game folder. Add one under Emulators, Edit..., then download again."},
        {"folders missing",
         [this] {
             // Both folders are in the store but were never created on disk. The message names
             // them in the order they were added.
             test::seedFolder(store, {.emulatorID = "nes", .folderPath = dir.file("gone-1")});
             test::seedFolder(store, {.emulatorID = "nes", .folderPath = dir.file("gone-2")});
         },
         "The game folder " + dir.file("gone-1") + ", " + dir.file("gone-2") +
             " is not available. Connect the drive or add another folder to the emulator (Emulators, Edit...)."},
        {"no password",
         [this] {
             test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
             std::string why;
             // Writing an empty value removes the stored password, so signIn() has to run again
             // before the next case.
             credentials::write("romm", "password", std::nullopt, why);
         },
         "ROMM server, username, or password is missing."},
        {"climbing name", named("../../escape.nes"), unsafe},
        {"sub-folder name", named("sub/x.nes"), unsafe},
        {"dot dot", named(".."), unsafe},
        {"control character", named("bell\a.nes"), unsafe},
        {"too long", named(std::string(300, 'n')), unsafe},
    };
    const Game original = *game("g1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Ids are copied out first, because deleting a folder while walking the list would
            // pull the entries from under the loop. The block ends before the job starts, which
            // needs the store from its own thread.
            StoreLock lock(store.mutex);
            std::vector<std::string> folders;
            for (const GameFolder* f : store.foldersOf("nes")) folders.push_back(f->id);
            for (const std::string& id : folders) store.deleteFolder(id);
        }
        // Brings back g1 as it was, including after the case that deleted it; otherwise later
        // cases would all end with "no ROMM file".
        save(original);
        signIn();
        c.arrange();
        EXPECT_EQ(downloadAndWait(), failed(c.message));
        EXPECT_TRUE(server.requestsTo("/api/roms/7/content/Zelda (USA).nes").empty());
        EXPECT_TRUE(test::entriesBelow(folderA).empty());
        EXPECT_FALSE(fs::exists(dir.file("escape.nes")));
    }
}

TEST_F(RommDownload, AGameRemovedDuringTheDownloadIsNotWrittenBackButStillStarts) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    serveSize(3);
    server.route(kContentPattern, [&](const httplib::Request&, httplib::Response& res) {
        {
            // The handler runs on a thread of the server, so it needs the store's lock. By now the
            // job has read what it needs from the row.
            StoreLock lock(store.mutex);
            store.deleteGame("g1");
        }
        res.set_content("rom", "application/octet-stream");
    });
    EXPECT_TRUE(downloadAndWait(true).empty());
    // Pointing the game at its file must not create the row anew; the user's removal stands.
    EXPECT_FALSE(game("g1"));
    EXPECT_EQ(played, std::vector<std::string>{"g1"});
    // The title comes from what the job read before the removal.
    EXPECT_NE(statusText().find("Downloaded Zelda."), std::string::npos);
    EXPECT_EQ(test::readTestFile(folderA + "/" + kRomName), "rom");
}

TEST_F(RommDownload, AnErrorInsideTheJobStillEndsTheDownload) {
    test::seedFolder(store, {.emulatorID = "nes", .folderPath = folderA});
    serveSize(3);
    serveBody("rom");
    // The exception is thrown on the job's thread, inside the download. It has to become the
    // general message, and the game must not stay marked as downloading, which would block each
    // later attempt.
    setFreeSpaceReader([](const std::string&) -> std::optional<uint64_t> { throw std::runtime_error("statvfs"); });
    EXPECT_EQ(downloadAndWait(), failed("The download did not finish."));
    EXPECT_FALSE(isDownloading("g1"));
    // From here on the real free space of the disk counts, so the second attempt needs the 3 bytes
    // and the headroom there.
    setFreeSpaceReader({});
    EXPECT_TRUE(downloadAndWait().empty()) << "the game can be downloaded again";
    EXPECT_EQ(game("g1")->romPath, folderA + "/" + kRomName);
}

}  // namespace
}  // namespace qn::romm
