// The Cover Art and Metadata page: its quota lines and region moves as plain functions, then the
// page in headless frames over a real library file, the session's keyring and the loopback
// ScreenScraper.
#include "covers/ui/cover_art_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ui/first_run_checks.h"
#include "covers/chosen_covers.h"
#include "covers/console_choices.h"
#include "covers/cover_time.h"
#include "covers/quotas.h"
#include "covers/scrape.h"
#include "covers/ui/test_support/cover_ui_fixture.h"
#include "foundation/credentials.h"
#include "foundation/settings.h"
#include "library/model/test_support/seed.h"
#include "testing/no_keyring_child.h"

namespace qn {
namespace {

using covers::Provider;
using test::jsonReply;
using test::Reply;

const char* const kPage = "page";
// The page shows this exactly while no provider is configured and the read is back, so the tests
// use it as the sign of that state. It also pins the wording that the covers code supplies.
const char* const kNoProviderHint =
    "Add a ScreenScraper login or an IGDB, SteamGridDB or TheGamesDB key below to scrape covers.";

// The window is as tall as the display size set in the fixture, so all cards are laid out without
// scrolling and can be clicked.
void drawPage() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 4000));
    ImGui::Begin(kPage);
    drawCoverArtPanel();
    ImGui::End();
}

// The page's reads of the stored logins and its saves, which run on jobs, are back.
bool pageSettled() {
    const ProviderCheck& check = coverPanelState().providers;
    // Each part closes a gap: known is false before the first answer, a read may still be out, a
    // repeat may be waiting, and a save that is still on its job has yet to start its read.
    return check.known && !check.reading && !check.again && check.savesUnderway == 0;
}

// Frames until the page has settled, then the text of one more.
std::string settledFrame(test::HeadlessUi& ui) {
    // Answers are posted to the UI thread, so frames have to keep running for them to arrive. The
    // extra frame then draws the page from the settled state.
    EXPECT_TRUE(ui.framesUntil(pageSettled)) << "the page's reads and saves did not come back";
    return ui.frame();
}

// Covers both ends, both directions and an index outside the list; the refused moves must also
// leave the order untouched.
TEST(RegionMoves, StopAtTheEnds) {
    struct Case {
        size_t index;
        int delta;
        bool moved;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {0, -1, false, {"us", "eu", "jp"}}, {0, 1, true, {"eu", "us", "jp"}}, {2, -1, true, {"us", "jp", "eu"}},
        {2, 1, false, {"us", "eu", "jp"}},  {5, 1, false, {"us", "eu", "jp"}},
    };
    for (const Case& c : cases) {
        // A new list for each case, so one move cannot influence the next.
        std::vector<std::string> codes = {"us", "eu", "jp"};
        EXPECT_EQ(moveRegion(codes, c.index, c.delta), c.moved) << c.index << " " << c.delta;
        EXPECT_EQ(codes, c.after) << c.index << " " << c.delta;
    }
}

class CoverArtPanel : public test::CoverUiTest {
protected:
    void SetUp() override {
        CoverUiTest::SetUp();
        draw = drawPage;
        ImGui::GetIO().DisplaySize = ImVec2(1280, 4000);  // the whole page can be clicked
        // Both settings are removed so that the region order starts from the defaults, whatever
        // was stored before.
        Settings::instance().remove("Metadata.ScreenScraper.RegionPriority");
        Settings::instance().remove("Metadata.ScreenScraper.PreferredRegion");
    }
    std::string card(const char* title) { return child(kPage, title); }
    std::string click(const char* title, std::initializer_list<const char*> path) {
        // The temporary name lives until the whole call has returned, so passing its c_str() is
        // fine here.
        return ui.click(card(title).c_str(), path);
    }
    // A click on a button that saves on a job, and the page once the save and the read after it are back.
    std::string clickAndSettle(const char* title, std::initializer_list<const char*> path) {
        // The text from the click is dropped, because it was drawn before the save and the read
        // that follows it were back.
        click(title, path);
        return settledFrame(ui);
    }
};

TEST_F(CoverArtPanel, QuotaLines) {
    const double now = kStartTime;
    // Formatted by the same function the page uses, so the expected text holds in any time zone.
    const std::string until = covers::formatLocalTime(now + 3600);
    ASSERT_FALSE(until.empty());
    struct Case {
        const char* what;
        Provider provider;
        std::function<void()> record;
        std::string line;
    };
    // The cases share the recorded quotas and run in order: the last one records only a pause and
    // still expects the allowance of 12 left by the case before it. IGDB's remaining 7 shows
    // nothing, as that provider has no label for it.
    const Case cases[] = {
        {"nothing recorded", Provider::IGDB, [] {}, ""},
        {"paused with counts", Provider::ScreenScraper,
         [&] {
             covers::block(Provider::ScreenScraper, now + 3600, "daily limit reached");
             covers::recordCounts(Provider::ScreenScraper, 20000, 20000, std::nullopt);
         },
         "Paused until " + until + " (daily limit reached) \u00B7 Used today: 20000/20000"},
        {"a pause that has ended", Provider::SteamGridDB,
         [&] { covers::block(Provider::SteamGridDB, now - 1, "rate limited"); }, ""},
        {"used without a limit", Provider::IGDB, [] { covers::recordCounts(Provider::IGDB, 5, std::nullopt, 7); },
         ""},
        {"TheGamesDB's allowance without a limit", Provider::TheGamesDB,
         [] { covers::recordCounts(Provider::TheGamesDB, std::nullopt, std::nullopt, 12); },
         "Monthly allowance left: 12"},
        {"a pause without a reason", Provider::TheGamesDB, [&] { covers::block(Provider::TheGamesDB, now + 3600, ""); },
         "Paused until " + until + " \u00B7 Monthly allowance left: 12"},
    };
    for (const Case& c : cases) {
        c.record();
        EXPECT_EQ(quotaStatusLine(c.provider), c.line) << c.what;
    }

    // The page shows them under their provider, and saving new keys clears the provider's record.
    std::string text = settledFrame(ui);
    // These two lines still hold after all the cases have run; the allowance alone has been
    // replaced by the pause that followed it.
    EXPECT_TRUE(has(text, cases[1].line)) << text;
    EXPECT_TRUE(has(text, cases[5].line)) << text;
    // Set after the page has settled, so the first read is already done and cannot interfere with
    // the typed key.
    coverPanelState().typed["##tgdb"] = "tgdb k3y&1";
    text = clickAndSettle("TheGamesDB API key", {"Save key##tgdb"});
    EXPECT_TRUE(statusShown("TheGamesDB key saved."));
    // Both parts of the line, the pause and the monthly allowance, are gone after the save.
    EXPECT_EQ(quotaStatusLine(Provider::TheGamesDB), "");
    EXPECT_EQ(metadata::theGamesDbApiKey(), "tgdb k3y&1");
}

TEST_F(CoverArtPanel, ScrapingNeedsAProviderAndSavesTakeEffectAtOnce) {
    std::string text = settledFrame(ui);
    EXPECT_TRUE(has(text, "Cover Art and Metadata")) << text;
    EXPECT_TRUE(has(text, "Scrape library looks for covers beside your games first, then ScreenScraper (with your "
                          "login), IGDB, SteamGridDB and TheGamesDB, using whichever keys you've saved."))
        << text;
    EXPECT_TRUE(has(text, kNoProviderHint)) << text;
    EXPECT_FALSE(has(text, "Needs your input")) << text;
    EXPECT_EQ(coverPanelState().ssDevId, "") << "no developer login is built in";
    click("Library scrape", {"Scrape library"});
    // The click landed on a disabled button, so no job was started.
    EXPECT_FALSE(covers::scrapeStatus().running) << "disabled without a provider";

    // A user name without a password configures nothing.
    coverPanelState().typed["##ssuser"] = "  player ";
    // The spaces around the name are dropped on the way to the store, so "  player " comes back as
    // "player".
    text = clickAndSettle("ScreenScraper login", {"Save##ss"});
    EXPECT_TRUE(statusShown("ScreenScraper login saved."));
    EXPECT_EQ(metadata::screenScraperUserId(), "player");
    // Saving succeeded, yet the hint stays: being stored and being configured are two different
    // things.
    EXPECT_TRUE(has(text, kNoProviderHint));

    coverPanelState().typed["##igdbid"] = " quarn-client ";
    coverPanelState().typed["##igdbsecret"] = " twitch s3cret&1 ";
    // A pause set before the save, so that its absence afterwards shows that saving cleared it.
    covers::block(Provider::IGDB, kStartTime + 600, "rate limited");
    text = clickAndSettle("IGDB keys", {"Save keys##igdb"});
    EXPECT_TRUE(statusShown("IGDB keys saved."));
    EXPECT_EQ(metadata::igdbClientId(), "quarn-client");
    EXPECT_EQ(metadata::igdbClientSecret(), "twitch s3cret&1");
    EXPECT_EQ(quotaStatusLine(Provider::IGDB), "") << "saving clears the pause";
    // Nothing is reloaded by hand here; the read that saveOnJob starts is what makes the hint go
    // away.
    EXPECT_FALSE(has(text, kNoProviderHint)) << "read again right after the save: " << text;
}

// Follows one login through its life: stored without a developer login, signed out again, and then
// the developer login saved alone.
TEST_F(CoverArtPanel, SignOutFollowsTheStoredUserAndTheDeveloperLoginSaysWhatIsMissing) {
    signInScreenScraper("player", "pw", "", "");
    std::string text = settledFrame(ui);
    // The fields were still empty when the first read came back, so they take the stored values.
    EXPECT_EQ(coverPanelState().typed["##ssuser"], "player");
    EXPECT_EQ(coverPanelState().typed["##sspass"], "pw");
    EXPECT_TRUE(has(text, "ScreenScraper also needs a developer ID and password of your own")) << text;
    EXPECT_TRUE(has(text, "ScreenScraper is not configured: enter a ScreenScraper developer id and developer "
                          "password."))
        << text;
    EXPECT_TRUE(has(text, kNoProviderHint)) << "no developer login: ScreenScraper is not configured";

    // Empties only the typed name. The button must not react to it, since the card goes by the
    // last read of the stored logins.
    coverPanelState().typed["##ssuser"].clear();
    text = ui.frame();
    EXPECT_TRUE(has(text, "Sign out")) << "the stored id decides, not the field: " << text;
    clickAndSettle("ScreenScraper login", {"Sign out##ss"});
    EXPECT_EQ(metadata::screenScraperUserId(), "");
    EXPECT_EQ(metadata::screenScraperUserPassword(), "");
    // The click itself clears the card's fields; the read after it would not.
    EXPECT_EQ(coverPanelState().typed["##sspass"], "");
    EXPECT_FALSE(has(ui.frame(), "Sign out"));

    coverPanelState().ssDevId = " devel ";
    coverPanelState().ssDevPassword = "dev pw";
    // The first name in the path is the tree node the fields and the button sit under, as its id
    // is part of theirs.
    text = clickAndSettle("ScreenScraper login", {"Developer credentials", "Save developer credentials"});
    EXPECT_EQ(metadata::storedScreenScraperDevId(), "devel");
    EXPECT_EQ(metadata::storedScreenScraperDevPassword(), "dev pw");
    // The developer login alone is enough to remove the reason, even though the user was signed
    // out above.
    EXPECT_FALSE(has(text, "ScreenScraper is not configured")) << text;
}

TEST_F(CoverArtPanel, RegionArrowsStoreTheOrder) {
    // The first frame loads the order and creates the card, so that there are rows to click.
    ui.frame();
    const std::string regions = card("Region priority");
    const std::vector<std::string> before = metadata::regionPriority();
    // The row numbers used below depend on this count: with 12 codes the last row is 11.
    ASSERT_EQ(before.size(), 12u);
    clickItem(regions, cardItem(regions, 0, "up"));
    EXPECT_EQ(metadata::regionPriority(), before) << "the first row's up arrow is disabled";
    clickItem(regions, cardItem(regions, 11, "down"));
    EXPECT_EQ(metadata::regionPriority(), before) << "the last row's down arrow is disabled";

    clickItem(regions, cardItem(regions, 0, "down"));
    std::vector<std::string> expected = before;
    // Moving the first row down swaps the first two codes and leaves the other ten in place.
    std::swap(expected[0], expected[1]);
    EXPECT_EQ(metadata::regionPriority(), expected);
    // The single preferred region is stored along with the order and follows its first code.
    EXPECT_EQ(Settings::instance().getString("Metadata.ScreenScraper.PreferredRegion", ""), expected[0]);
    EXPECT_EQ(coverPanelState().regionPriority, expected);
    EXPECT_TRUE(has(ui.frame(), "1. " + metadata::regionDisplayName(expected[0])));
}

// A click flips each option, so the expected values also show that the first starts off and the
// second starts on.
TEST_F(CoverArtPanel, TheMatchingOptionsAreStoredAtOnce) {
    ui.frame();
    click("Automatic matching", {"Auto-select when multiple platforms match"});
    EXPECT_TRUE(metadata::autoSelectAmbiguity());
    click("Automatic matching", {"Only Scan Missing"});
    EXPECT_FALSE(metadata::onlyScanMissing());
}

TEST_F(CoverArtPanel, TheQueueOpensTheChooserAndTheCardGoesWithTheLastChoice) {
    addGame({.id = "a", .title = "A", .romPath = "/nowhere/a.sfc"});
    // The card needs only the length of the queue, so a choice without candidates is enough.
    covers::queueConsoleChoice({"a", "A", "a", {}});
    std::string text = ui.frame();
    EXPECT_TRUE(has(text, "Needs your input")) << text;
    EXPECT_TRUE(has(text, "1 game(s) need a console")) << text;
    // A position left over from a longer queue; the button has to put it back to the first choice.
    coverPanelState().chooser.index = 3;
    click("Needs your input", {"Choose consoles..."});
    EXPECT_TRUE(coverPanelState().chooser.open);
    EXPECT_EQ(coverPanelState().chooser.index, 0u);

    // Resolving without a match is how a choice leaves the queue undecided, and the card goes with
    // it.
    covers::resolveConsoleChoice("a", std::nullopt);
    EXPECT_FALSE(has(ui.frame(), "Needs your input")) << "gone in the next frame";
}

TEST_F(CoverArtPanel, ARunningScrapeShowsItsProgressAndCanBeCancelled) {
    signInScreenScraper();
    test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
    addGame({.id = "mana", .title = "Secret of Mana", .romPath = "/nowhere/Secret of Mana.sfc",
             .emulatorIDString = "snes"});
    addGame({.id = "zelda", .title = "Zelda", .romPath = "/nowhere/Zelda.sfc", .emulatorIDString = "snes"});
    // The held reply stops the scrape in its first search. That makes the progress text
    // predictable, as nothing can be checked or updated before the release.
    Reply held = jsonReply(nothingFound());
    held.hold = true;
    api.reply(kSearch, held);
    settledFrame(ui);
    click("Library scrape", {"Scrape library"});
    // Until the search has arrived the scrape might not have reached the first game, and the frame
    // below could still show the idle card.
    ASSERT_TRUE(api.waitForRequests(kSearch, 1));
    std::string text = ui.frame();
    EXPECT_TRUE(has(text, "0 / 2  (0 updated)")) << text;
    EXPECT_TRUE(has(text, "Secret of Mana")) << text;
    // Cancelled while the reply is still held, and only then released. The other way round the
    // scrape could go on to the second game before the cancel arrived.
    click("Library scrape", {"Cancel scrape"});
    api.release();
    // The scrape ends on its job some time after the release, so frames run until the status says
    // so.
    ASSERT_TRUE(ui.framesUntil([] { return !covers::scrapeStatus().running; }));
    text = ui.frame();
    EXPECT_TRUE(has(text, "Recent result")) << text;
    EXPECT_TRUE(has(text, "Scrape cancelled.")) << text;
    EXPECT_TRUE(has(text, "Scrape library")) << text;
}

TEST_F(CoverArtPanel, ClearingScrapedCoversAsksFirstAndCountsTheGames) {
    // Has both a cover and a match, while the second game has neither, which is why the count
    // below is 1 and not 2.
    addGame({.id = "mana", .title = "Secret of Mana", .romPath = "/nowhere/Secret of Mana.sfc",
             .coverImageURLString = "/covers/mana.png", .screenScraperGameId = 5});
    addGame({.id = "plain", .title = "Plain", .romPath = "/nowhere/Plain.sfc"});
    ui.frame();
    click("Actions", {"Clear scraped covers..."});
    // Stops the test when nothing is queued, since front() on an empty queue is undefined.
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    const ui::Message& message = ui::queuedMessages().front();
    EXPECT_EQ(message.title, "Clear scraped covers");
    EXPECT_EQ(message.body,
              "Remove every cover and match Quarn saved for your games? Image files beside your games are not deleted.");
    EXPECT_EQ(message.buttonLabel, "Clear scraped covers");
    EXPECT_TRUE(message.danger);
    EXPECT_EQ(stored("mana")->screenScraperGameId, 5) << "nothing before the answer";
    // Stands in for the user's click on the action button, which is what starts the clearing.
    ui::answerFrontMessage(ui::MessageAnswer::Action);
    ui.frame();
    ASSERT_TRUE(statusShown("Cleared covers for 1 game(s)."));
    EXPECT_FALSE(stored("mana")->screenScraperGameId);
    EXPECT_EQ(stored("mana")->coverImageURLString, "");
}

// The name of an environment variable. It marks the child process, so that an ordinary run of all
// tests skips the test meant for the child.
const char* const kNoKeyringFlag = "QUARN_TEST_COVER_PAGE_NO_KEYRING";

// In a process of its own that reaches no keyring (started by the test below).
TEST(CoverArtPanelWithoutKeyring, ChildProcess) {
    if (!std::getenv(kNoKeyringFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    // Built directly and not through the fixture, so this process has the page and its frames
    // without the fixture's setup.
    test::HeadlessUi ui{drawPage};
    std::string text = settledFrame(ui);
    const std::string problem = metadata::keyringProblem();
    ASSERT_EQ(problem.rfind("The system keyring is not available: ", 0), 0u) << problem;
    size_t said = 0;
    // Counts all occurrences by searching on from just past the start of the last one; the page
    // must not repeat the reason in the developer login as well.
    for (size_t at = text.find(problem); at != std::string::npos; at = text.find(problem, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << "said once, at the top: " << text;
    EXPECT_LT(text.find(problem), text.find("Library scrape")) << text;
    EXPECT_NE(text.find("Check again"), std::string::npos) << text;

    coverPanelState().typed["##sgdb"] = "sgdb-k3y";
    // Goes through the real save path, where the job brings back the keyring's refusal as the
    // outcome's error.
    ui.click(test::childWindowName(kPage, "SteamGridDB API key").c_str(), {"Save key##sgdb"});
    settledFrame(ui);
    const std::vector<StatusMessage> status = recentStatus();
    // The next check reads back(), which needs at least one message.
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back().text.rfind("Could not save the secret in the system keyring: ", 0), 0u)
        << status.back().text;
    // Looks through all the messages, as a confirmation anywhere among them would contradict the
    // refusal.
    for (const StatusMessage& line : status) EXPECT_NE(line.text, "SteamGridDB key saved.");
}

TEST(CoverArtPanelWithoutKeyring, SaysSoOnceAndSavesSayWhyTheyFailed) {
    // The child process runs the named test with the flag set. This test passes when that one
    // does, and prints the child's log when it does not.
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("CoverArtPanelWithoutKeyring.ChildProcess", kNoKeyringFlag)) << child.log();
}

// Separate from the first flag, so each child test runs only under the kind of keyring it is
// written for.
const char* const kUnusableKeyringFlag = "QUARN_TEST_COVER_PAGE_UNUSABLE_KEYRING";

// In a process of its own whose keyring answers but has no keyring to keep passwords in (started by
// the test below): the welcome window's keyring row and the page ask the same question and say the
// same thing.
TEST(CoverArtPanelWithUnusableKeyring, ChildProcess) {
    if (!std::getenv(kUnusableKeyringFlag)) GTEST_SKIP() << "runs only inside the unusable-keyring child process";
    test::HeadlessUi ui{drawPage};
    // Settled first, so the page's own read has found the problem before it is compared with the
    // other two sources.
    const std::string page = settledFrame(ui);
    const std::string problem = metadata::keyringProblem();
    // Makes sure the child met this very condition, as the checks below would also hold for a
    // keyring that cannot be reached at all.
    ASSERT_NE(problem.find("no keyring to keep passwords in"), std::string::npos) << problem;
    EXPECT_NE(page.find(problem), std::string::npos) << page;
    // The row shows what the program's look at the keyring found.
    credentials::lookAtKeyring();
    const input::KeyringCheck check = input::keyringCheck();
    EXPECT_FALSE(check.ok) << "the row must not say OK where the page says the keyring cannot keep passwords";
    // The row may add words of its own, but it has to contain the page's reason in full.
    EXPECT_NE(check.detail.find(problem), std::string::npos) << check.detail;
}

TEST(CoverArtPanelWithUnusableKeyring, TheFirstRunRowSaysWhatThePageSays) {
    // The unusable keyring exists only for the child; this process keeps its own, which the last
    // check relies on.
    test::NoKeyringChild child(test::ChildKeyring::Unusable);
    EXPECT_TRUE(child.run("CoverArtPanelWithUnusableKeyring.ChildProcess", kUnusableKeyringFlag)) << child.log();
    // Where the keyring can keep passwords, the row says OK.
    credentials::lookAtKeyring();
    EXPECT_TRUE(input::keyringCheck().ok) << input::keyringCheck().detail;
}

}  // namespace
}  // namespace qn
