/*
 * Runs the three job bodies on the test's own thread and checks what each leaves behind: the last
 * status line, the posted message and the scrape reasons it asked for. Most tests use workers that
 * hand back fixed results, so every expected sentence follows from the numbers set in the case.
 * Messages reach the queue only when the UI tasks run, so a test runs those before it looks at the
 * queue. The last two tests use the default workers on a seeded store and replace the import, so
 * that no follow-up job starts a thread.
 */
#include "library/logic/library_jobs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/ui/messages.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "library/logic/test_support/library_store_fixture.h"
#include "library/model/test_support/seed.h"
#include "storefronts/accounts.h"
#include "storefronts/import_driver.h"
#include "storefronts/library_filter.h"
#include "storefronts/test_support/store_home.h"
#include "testing/keyring_lock.h"

namespace qn {
namespace {

// Workers that hand back fixed results and record the scrapes asked for.
struct FakeWorkers {
    scanner::ScanResult scan;
    storefronts::ImportSummary import;
    bool storefrontsEnabled = true;
    romm::SyncResult sync;
    std::vector<std::string> scrapes;
    // Makes the scan worker throw; whatever is set in scan is then never handed back.
    bool scanThrows = false;

    // The lambdas capture this and read the fields when called, so the fake must outlive the
    // returned struct, and a field changed later still takes effect. The list is positional and
    // follows the member order of LibraryJobWorkers.
    LibraryJobWorkers workers() {
        return {[this] {
                    if (scanThrows) throw std::runtime_error("the library could not be saved");
                    return scan;
                },
                [this] { return import; }, [this] { return storefrontsEnabled; }, [this] { return sync; },
                [this](const std::string& reason) { scrapes.push_back(reason); }};
    }
};

// The message the job posted, once the UI thread has run its tasks.
std::pair<std::string, std::string> postedMessage() {
    // Messages of earlier cases can still be in the queue, so the count before the tasks run is
    // the base. Exactly one more is expected; none or two give "<no message>", which matches no
    // expected text.
    const size_t before = ui::queuedMessages().size();
    ui::runMainThreadTasks();
    if (ui::queuedMessages().size() != before + 1) return {"<no message>", ""};
    return {ui::queuedMessages().back().title, ui::queuedMessages().back().body};
}

std::string lastStatus() {
    const auto lines = recentStatus();
    return lines.empty() ? std::string() : lines.back().text;
}

TEST(LibraryJobs, ScanPathsReport) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(FakeWorkers&);
        std::string text;
        std::vector<std::string> scrapes;
    };
    const Case cases[] = {
        {"nothing at all", [](FakeWorkers&) {},
         "No new games found. Add game folders under Emulators, Edit..., or check that files use supported "
         "extensions.",
         {}},
        {"only blocked games skipped", [](FakeWorkers& w) { w.scan.skippedBlocked = 2; },
         "No new games found. Skipped 2 blocked game(s). Skipped 2 blocked game(s) you removed (Manage Blocked "
         "List).",
         {}},
        {"only RomM counts", [](FakeWorkers& w) {
             // These two counts alone are no change, so the report still opens with "No new games
             // found."; the removal in the last case drops that opening.
             w.sync.inRomm = 3;
             w.sync.missing = 1;
         },
         "No new games found. ROMM: 3 in ROMM, 1 missing.", {}},
        {"an import that only updated", [](FakeWorkers& w) { w.import.updated = 2; },
         "Updated 2 storefront game(s).", {}},
        {"games added everywhere", [](FakeWorkers& w) {
             // The sentences come in the order scan, import, the import's messages, RomM. All
             // three sources add games here, yet one scrape is asked for, with the reason "scan".
             w.scan.added = 2;
             w.scan.removedMissing = 1;
             w.import.imported = 1;
             w.import.messages = {"Epic: sign in again"};
             w.sync.added = 4;
         },
         "Added 2 game(s). Removed 1 missing game(s). Imported 1 storefront game(s). Epic: sign in again. Added 4 "
         "game(s) not on this PC.",
         {"scan"}},
        {"a RomM removal is a change", [](FakeWorkers& w) { w.sync.removed = 1; },
         "Removed 1 ROMM game(s) not on this PC.", {}},
    };
    for (const Case& c : cases) {
        FakeWorkers fake;
        c.set(fake);
        // A worker's progress line, as the storefront import posts one per store.
        LibraryJobWorkers workers = fake.workers();
        workers.importAll = [&fake] {
            pushStatus("Importing GOG...");
            return fake.import;
        };
        scanPathsJob(workers);
        // Read before postedMessage runs the UI tasks, so the outcome has to be on the status line
        // by the time the job body returns.
        EXPECT_EQ(lastStatus(), "Scan Paths: " + c.text) << c.what << ": the outcome is the status line's last word";
        EXPECT_EQ(postedMessage(), std::make_pair(std::string("Scan Paths"), c.text)) << c.what;
        EXPECT_EQ(fake.scrapes, c.scrapes) << c.what;
    }
}

TEST(LibraryJobs, StorefrontImportReport) {
    struct Case {
        bool enabled;
        // Filled by position in the cases: the first number is the imported games, the second the
        // updated ones and the fourth the blocked ones skipped, with the messages last.
        storefronts::ImportSummary import;
        std::string text;
        bool scrape;
    };
    // An empty summary gives different texts depending on whether a storefront is enabled. "GOG:
    // unreadable" gains a full stop in the report, while the messages of the last case already end
    // in one and get no second. Updates and skips alone ask for no covers.
    const Case cases[] = {
        {false, {}, "No storefronts are checked. Turn one on under Storefront Manager.", false},
        {true, {}, "No storefront changes. Installed games are already in your library.", false},
        {true, {0, 0, 0, 3, {}}, "Skipped 3 blocked storefront game(s).", false},
        {true, {2, 1, 0, 0, {"GOG: unreadable"}}, "Imported 2 storefront game(s). Updated 1 storefront game(s). GOG: unreadable.",
         true},
        {true,
         {1, 0, 0, 0, {"Epic Games: Epic sign-in expired. Sign in again.", "Steam: the library could not be saved."}},
         "Imported 1 storefront game(s). Epic Games: Epic sign-in expired. Sign in again. Steam: the library could "
         "not be saved.",
         true},
    };
    for (const Case& c : cases) {
        FakeWorkers fake;
        fake.storefrontsEnabled = c.enabled;
        fake.import = c.import;
        LibraryJobWorkers workers = fake.workers();
        // Leaves a progress line on the status line, which would show up in lastStatus if the job
        // did not push its outcome after the import.
        workers.importAll = [&fake] {
            pushStatus("Importing Steam...");
            return fake.import;
        };
        storefrontImportJob(workers);
        EXPECT_EQ(lastStatus(), "Storefronts: " + c.text);
        EXPECT_EQ(postedMessage(), std::make_pair(std::string("Storefronts"), c.text));
        EXPECT_EQ(fake.scrapes, c.scrape ? std::vector<std::string>{"storefront_import"} : std::vector<std::string>{});
    }
}

TEST(LibraryJobs, RommSyncReportsOnTheStatusLine) {
    struct Case {
        // By position: in RomM, missing, added, removed, then the ignored files in sixth place and
        // the messages last.
        romm::SyncResult sync;
        std::string text;
        bool scrape;
    };
    const Case cases[] = {
        {{}, "ROMM: nothing changed.", false},
        {{3, 1, 2, 0, 0, 0, {}}, "ROMM: 3 in ROMM, 1 missing. Added 2 game(s) not on this PC.", true},
        {{0, 0, 0, 1, 0, 4, {"timeout"}},
         "ROMM: Removed 1 ROMM game(s) not on this PC. Ignored 4 hidden or non-game file(s) in ROMM. timeout.", false},
    };
    for (const Case& c : cases) {
        FakeWorkers fake;
        fake.sync = c.sync;
        // This job posts no message box. The UI tasks still run before the comparison, because a
        // message posted by mistake would otherwise sit unseen in the task queue.
        const size_t before = ui::queuedMessages().size();
        rommSyncJob(fake.workers());
        ui::runMainThreadTasks();
        EXPECT_EQ(ui::queuedMessages().size(), before);
        EXPECT_EQ(lastStatus(), c.text);
        EXPECT_EQ(fake.scrapes, c.scrape ? std::vector<std::string>{"romm_sync"} : std::vector<std::string>{});
    }
}

// The failure names the job once, on the status line as in the message.
TEST(LibraryJobs, AFailingJobSaysWhy) {
    FakeWorkers fake;
    fake.scanThrows = true;
    // These five games must not show up anywhere: the throw comes before the result is returned,
    // so the report has only the reason and no covers are asked for.
    fake.scan.added = 5;
    scanPathsJob(fake.workers());
    EXPECT_EQ(postedMessage(),
              std::make_pair(std::string("Scan Paths"), std::string("Scan Paths failed: the library could not be saved")));
    EXPECT_EQ(lastStatus(), "Scan Paths failed: the library could not be saved");
    EXPECT_TRUE(fake.scrapes.empty());

    LibraryJobWorkers workers = fake.workers();
    workers.importAll = []() -> storefronts::ImportSummary { throw std::runtime_error("bad manifest"); };
    storefrontImportJob(workers);
    EXPECT_EQ(postedMessage(),
              std::make_pair(std::string("Storefronts"), std::string("Storefront import failed: bad manifest")));
    EXPECT_EQ(lastStatus(), "Storefront import failed: bad manifest");

    // An int is no std::exception and carries no text, so the job has to catch everything and fall
    // back to "unknown error".
    workers.rommSync = []() -> romm::SyncResult { throw 42; };
    rommSyncJob(workers);
    EXPECT_EQ(lastStatus(), "ROMM sync failed: unknown error");
}

// A suite name of its own, since GoogleTest does not let TEST and TEST_F share one.
class LibraryJobsOnAStore : public test::LibraryStoreFixture {};

TEST_F(LibraryJobsOnAStore, ScanPathsWithTheRealWorkers) {
    addEmulator({.id = "snes", .name = "Snes9x", .supportedFileTypesCSV = "sfc"});
    test::seed(store, GameFolder{.id = "f", .emulatorID = "snes", .folderPath = dir.file("roms")});
    test::writeTestFile(dir.file("roms/Zelda.sfc"), "rom");
    // A name from an old drive, in Latin-1: skipped, and the message says how many and why.
    test::writeTestFile(dir.file("roms/Pok\xE9mon.sfc"), "rom");
    // With no store checked the import adds nothing, so the message below holds the scan's
    // sentences only.
    Settings::instance().set("Storefronts.Enabled", nlohmann::json::array());

    LibraryJobWorkers workers = defaultLibraryJobWorkers();
    // The import's follow-up jobs run here rather than on threads that outlive the test.
    workers.importAll = [] {
        const auto runNow = [](std::function<void()> job) { job(); };
        return storefronts::importAll({storefronts::InstallRoots::current(), runNow, {}});
    };
    scanPathsJob(workers);
    const std::string skipped = "Skipped 1 file(s) whose names are not valid UTF-8 (rename them to add them).";
    EXPECT_EQ(postedMessage(), std::make_pair(std::string("Scan Paths"), "Added 1 game(s). " + skipped));
    ASSERT_EQ(store.games.size(), 1u);
    EXPECT_EQ(store.games[0].romPath, dir.file("roms/Zelda.sfc"));
    // Zelda.sfc is in the library by now and is not added twice, which turns "Added 1 game(s)."
    // into "No new games found."
    scanPathsJob(workers);
    EXPECT_EQ(postedMessage(), std::make_pair(std::string("Scan Paths"), "No new games found. " + skipped))
        << "said again at every scan while the file is there";
}

TEST_F(LibraryJobsOnAStore, StorefrontImportShowsWhatTheImportDid) {
    std::string why;
    // Signed out of every store, so the import asks no web service; the follow-up jobs are only
    // recorded.
    test::KeyringLock keyring;
    for (Storefront storefront : storefronts::allStores) ASSERT_TRUE(storefronts::signOut(storefront, why));
    test::StoreHome home;
    const std::string steam = home.folder(".local/share/Steam");
    home.appManifest(steam, "440", "Team Fortress 2", "4", "Team Fortress 2");
    home.appManifest(steam, "620", "Portal 2", "4", "Portal 2");
    std::vector<std::function<void()>> jobs;
    LibraryJobWorkers workers = defaultLibraryJobWorkers();
    std::vector<std::string> scrapes;
    workers.scrapeNewGames = [&](const std::string& reason) { scrapes.push_back(reason); };
    workers.importAll = [&] {
        // The import reads the install roots of the test's store home instead of
        // InstallRoots::current(). Its follow-up jobs are kept in the list and never run.
        return storefronts::importAll({home.roots(), [&](std::function<void()> job) { jobs.push_back(job); }, {}});
    };

    storefrontImportJob(workers);
    EXPECT_EQ(postedMessage(),
              std::make_pair(std::string("Storefronts"), std::string("Imported 2 storefront game(s).")));
    EXPECT_EQ(scrapes, std::vector<std::string>{"storefront_import"});
    EXPECT_EQ(store.games.size(), 2u);
    EXPECT_EQ(jobs.size(), 2u) << "the new games' covers and the platform check";

    // The same two manifests again: both games are already in the store, so they count neither as
    // imported nor as updated.
    storefrontImportJob(workers);
    EXPECT_EQ(postedMessage().second, "No storefront changes. Installed games are already in your library.");
}

}  // namespace
}  // namespace qn
