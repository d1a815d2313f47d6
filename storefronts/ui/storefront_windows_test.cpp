// The sign-in windows in headless ImGui frames with their real tasks: Steam against a loopback
// fake of its authentication service, Epic and GOG against a loopback token service, the UI-thread
// queue run at the start of every frame as the frame loop does.
#include "storefronts/ui/storefront_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/web_login.h"
#include "storefronts/accounts.h"
#include "storefronts/steam_auth.h"
#include "storefronts/test_support/fake_steam.h"
#include "storefronts/ui/test_support/storefront_ui_fixture.h"
#include "storefronts/ui/web_sign_in.h"
#include "testing/changes.h"
#include "testing/gate.h"

namespace qn {
namespace {

using json = nlohmann::json;
using storefronts::SteamSignInState;
using test::FakeSteam;
using test::Gate;

// ImGui takes the text before any ### as part of the window's identity, so this must match the
// drawn title exactly.
constexpr const char* kSteam = "Sign in to Steam";
// With ### ImGui derives the identity from this part alone, so tests find the paste window
// whatever title is shown before it.
constexpr const char* kPaste = "###pastelogin";

// Base of the tests in this file: it draws both sign-in windows in headless frames and answers
// Steam's requests from a loopback server. Tests write to the popup state directly, press buttons
// through ImGui, then run frames until a task's result has come through the UI-thread queue. A
// result is never visible without a frame after it was posted.
class StorefrontWindows : public test::StorefrontUiTest {
protected:
    void SetUp() override {
        StorefrontUiTest::SetUp();
        // With no program at this path the built-in web window cannot start, so startWebLogin ends
        // in the paste window on every machine.
        platform::setWebLoginHelperPathForTesting("/nonexistent/quarn-weblogin");
    }
    void TearDown() override {
        // The gates open before the base class joins the sign-in tasks. A test that failed early
        // may leave a request held, and its task would otherwise keep the join waiting forever.
        for (Gate& gate : gates) gate.open();
        StorefrontUiTest::TearDown();
        platform::setWebLoginHelperPathForTesting("");
    }

    std::string frame() { return ui.frame(); }
    std::string click(const char* window, std::initializer_list<const char*> path, bool* found = nullptr) {
        return ui.click(window, path, found);
    }
    bool until(const std::function<bool()>& condition) { return ui.framesUntil(condition); }

    // Steam answers one of its methods only when the returned gate opens.
    Gate& hold(const std::string& method) {
        // The route handler keeps this reference after hold returns. It stays valid because adding
        // to the end of a deque does not move the elements already there.
        Gate& gate = gates.emplace_back();
        const std::string path = "/IAuthenticationService/" + method + "/v1/";
        steam.server.route("POST", path, [this, &gate](const httplib::Request&, httplib::Response& response) {
            // Only the server's thread waits here, so the test can go on drawing frames. The
            // answer is read after the wait and under the lock, so a test may still change
            // beginAnswer while the request is held.
            gate.wait();
            std::lock_guard<std::mutex> guard(steam.mutex);
            // The reply is always beginAnswer, whatever method was named, so hold suits the calls
            // that begin a session.
            response.set_content(json{{"response", steam.beginAnswer}}.dump(), "application/json");
        });
        return gate;
    }

    // The lock is needed because the server reads its answers on other threads while a polling
    // loop may be running.
    void setPolls(std::vector<FakeSteam::Answer> answers) {
        std::lock_guard<std::mutex> guard(steam.mutex);
        steam.polls = std::move(answers);
    }
    size_t polls() { return steam.seen("PollAuthSessionStatus").size(); }

    // The poll loop runs every 20 ms here: a loop that should not exist would have asked by then.
    bool noPollFor(std::chrono::milliseconds span) {
        // Frames keep running during the span so that a queued result which would start a loop
        // gets its chance to do so. Without them the check could pass merely because nothing was
        // processed.
        const size_t before = polls();
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) frame();
        return polls() == before;
    }

    // The fields are filled after opening because openSteamSignIn empties them. The frame in
    // between draws the fresh window once before a test clicks in it.
    void signInForm(const std::string& account, const std::string& password) {
        openSteamSignIn();
        frame();
        popup.accountName = account;
        popup.password = password;
    }

    test::HeadlessUi ui{drawStorefrontWindows};
    FakeSteam steam;
    // Refers to the one shared popup state. The fixture resets it by assigning to it, so the
    // reference stays good through set-up, closing and reopening.
    SteamSignInPopup& popup = steamSignInPopup();
    // A deque, since server handlers hold references to its gates while later ones are added.
    std::deque<Gate> gates;
};

// Follows a password sign-in through its code step to the import. The account name is trimmed, the
// password keeps its spaces, and the code typed as ab12c is sent as AB12C.
TEST_F(StorefrontWindows, PasswordThenGuardCodeSignsInAndImports) {
    // This confirmation offers both ways on: a code typed in the window and an approval in the
    // app. So the window asks for a code and polls at the same time.
    steam.beginAnswer = test::steamSessionAnswer(json::array({{{"confirmation_type", 3}}}));
    signInForm("  gaben ", " pass word ");
    std::string text = click(kSteam, {"steammode", "Account and password", "Sign In###signin"});
    ASSERT_TRUE(until([&] { return popup.confirming; })) << popup.error;
    EXPECT_FALSE(popup.busy);
    EXPECT_EQ(popup.stepState, SteamSignInState::NeedsGuardCode);
    EXPECT_EQ(steam.seen("GetPasswordRSAPublicKey").at(0).params.find("account_name")->second, "gaben");
    EXPECT_EQ(steam.decryptedPassword, " pass word ") << "the password goes as typed";
    text = frame();
    EXPECT_NE(text.find("Enter the code from the Steam Mobile app."), std::string::npos) << "[" << text << "]";
    // Two requests show a repeating loop; one could be a single check made when the step arrived.
    ASSERT_TRUE(until([&] { return polls() >= 2; })) << "an approval in the app is polled for meanwhile";

    popup.guardCode = "ab12c";
    click(kSteam, {"steammode", "Account and password", "Submit Code###submitcode"});
    // The approval poll brings the tokens only once Steam has the code: before, it could sign in
    // by itself ahead of a code still on its way.
    ASSERT_TRUE(until([&] { return !steam.seen("UpdateAuthSessionWithSteamGuardCode").empty(); }));
    setPolls({FakeSteam::tokens(test::steamRefreshTokenFor(test::kFakeSteamId), "access", "gaben")});
    ASSERT_TRUE(until([&] { return !popup.open; })) << popup.error;
    EXPECT_EQ(steam.seen("UpdateAuthSessionWithSteamGuardCode").at(0).body.find("code=AB12C") != std::string::npos,
              true);
    EXPECT_EQ(storefrontNotice(), "Signed in to Steam. Import to add your whole library.");
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(storefronts::isSignedIn(Storefront::Steam));
    EXPECT_FALSE(frame().find(kSteam) != std::string::npos) << "the window is gone";
}

// The approval poll runs beside a submitted code; when both come back signed in, that is one
// sign-in and one import, whichever answer the UI sees first.
TEST_F(StorefrontWindows, AnApprovalAndACodeThatBothSucceedSignInOnce) {
    steam.beginAnswer = test::steamSessionAnswer(json::array({{{"confirmation_type", 3}}}));
    signInForm("gaben", "pw");
    click(kSteam, {"steammode", "Account and password", "Sign In###signin"});
    ASSERT_TRUE(until([&] { return popup.confirming; })) << popup.error;

    // Steam answers the approval poll in flight and the code's own poll both with the tokens: the
    // first when the second has arrived, the second only when the test says so.
    struct Polls {
        std::atomic<int> arrived{0};
        std::atomic<bool> releaseSecond{false};
        test::Changes changes;
    };
    auto polls = std::make_shared<Polls>();
    const FakeSteam::Answer tokens = FakeSteam::tokens(test::steamRefreshTokenFor(test::kFakeSteamId), "access", "gaben");
    steam.server.route("POST", "/IAuthenticationService/PollAuthSessionStatus/v1/",
                       [polls, tokens](const httplib::Request&, httplib::Response& response) {
                           // Each request takes its number from the atomic increment. Request 1 is
                           // answered once request 2 has arrived, request 2 once releaseSecond is
                           // set, and later ones at once. The time limit lets a failing test end
                           // instead of hanging.
                           const int turn = ++polls->arrived;
                           polls->changes.changed();
                           polls->changes.waitUntil(
                               [&] { return turn == 1 ? polls->arrived >= 2 : turn > 2 || polls->releaseSecond; },
                               std::chrono::seconds(30));
                           response.set_content(tokens.body, "application/json");
                       });
    const auto arrived = [&](int count) {
        return polls->changes.waitUntil([&] { return polls->arrived >= count; }, std::chrono::seconds(30));
    };
    // The approval poll must be in flight before the code is submitted. Otherwise the code's own
    // poll could become request 1 and the two answers would come back in the opposite order.
    ASSERT_TRUE(arrived(1)) << "the approval poll is waiting for Steam";

    popup.guardCode = "ab12c";
    click(kSteam, {"steammode", "Account and password", "Submit Code###submitcode"});
    // At this point the code's task is still held in request 2, so only the approval poll can have
    // closed the window.
    ASSERT_TRUE(until([&] { return !popup.open; })) << "the approval poll signs in while the code is on its way";
    EXPECT_EQ(imports, 1);

    polls->releaseSecond = true;
    polls->changes.changed();
    // Joining makes sure the code's task has posted its result, and the frame then applies it.
    // Checking the count before both steps would prove nothing about the second success.
    joinTasks();
    frame();
    EXPECT_EQ(imports, 1) << "the code's own success is the same sign-in";
    EXPECT_EQ(storefrontNotice(), "Signed in to Steam. Import to add your whole library.");
    EXPECT_TRUE(storefronts::isSignedIn(Storefront::Steam));
}

// Runs each kind of confirmation through the same form. An e-mail code gives Steam nothing to
// report until it is typed, so those cases must stay silent, while an approval in the app can be
// learnt only by polling.
TEST_F(StorefrontWindows, ConfirmationStepsAndWhatTheyPollFor) {
    struct Case {
        const char* name;
        json confirmations;
        const char* prompt;
        bool polls;
    };
    const Case cases[] = {
        {"e-mail code", json::array({{{"confirmation_type", 2}, {"associated_message", "example.com"}}}),
         "Steam emailed a code to your address at example.com. Enter it below.", false},
        {"e-mail code without domain", json::array({{{"confirmation_type", 2}}}),
         "Steam emailed a code. Enter it below.", false},
        {"approval in the app", json::array({{{"confirmation_type", 4}}}),
         "Approve this sign-in in the Steam Mobile app. Quarn is waiting for it.", true},
    };
    for (const Case& c : cases) {
        steam.beginAnswer = test::steamSessionAnswer(c.confirmations);
        // A waiting answer keeps the session pending, so the window stays on its confirmation step
        // until the test cancels it.
        setPolls({FakeSteam::waiting()});
        signInForm("gaben", "pw");
        click(kSteam, {"steammode", "Account and password", "Sign In###signin"});
        ASSERT_TRUE(until([&] { return popup.confirming; })) << c.name << ": " << popup.error;
        EXPECT_NE(frame().find(c.prompt), std::string::npos) << c.name;
        if (c.polls) {
            // The count covers the whole test, not this case. It is telling here because the one
            // polling case comes last, after cases that sent no poll; a polling case added earlier
            // would need a count taken before it.
            EXPECT_TRUE(until([&] { return polls() > 0; })) << c.name;
        } else {
            EXPECT_TRUE(noPollFor(std::chrono::milliseconds(200))) << c.name << ": no request before a code";
        }
        click(kSteam, {"Cancel"});
        EXPECT_FALSE(popup.open) << c.name;
        EXPECT_TRUE(noPollFor(std::chrono::milliseconds(100))) << c.name << ": cancelling ends the polling";
    }

    // The approval arrives through polling, without a code.
    steam.beginAnswer = test::steamSessionAnswer(json::array({{{"confirmation_type", 4}}}));
    // The waiting answer stands ahead of the tokens, so the loop has to go on after an answer that
    // decides nothing.
    setPolls({FakeSteam::waiting(), FakeSteam::tokens(test::steamRefreshTokenFor(test::kFakeSteamId), "a", "g")});
    signInForm("gaben", "pw");
    click(kSteam, {"steammode", "Account and password", "Sign In###signin"});
    ASSERT_TRUE(until([&] { return !popup.open; }));
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(steam.seen("UpdateAuthSessionWithSteamGuardCode").empty());
}

// Blank means different things for the two fields. An account name of spaces is empty once trimmed
// and sends nothing, but a password of spaces is sent, because passwords go as typed.
TEST_F(StorefrontWindows, FormButtonsNeedTheirFields) {
    struct Case {
        const char* account;
        const char* password;
        bool sends;
    };
    const Case cases[] = {{"   ", "pw", false}, {"gaben", "", false}, {"gaben", "   ", true}};
    for (const Case& c : cases) {
        // Makes Steam refuse the request, so the one case that sends ends in an error and leaves
        // the window open for the checks.
        steam.beginEresult = "5";
        signInForm(c.account, c.password);
        click(kSteam, {"steammode", "Account and password", "Sign In###signin"});
        if (c.sends) {
            // Both conditions are needed: a form that has not started is not busy either, and only
            // the error text shows that the answer was applied.
            ASSERT_TRUE(until([&] { return !popup.busy && !popup.error.empty(); }));
            EXPECT_EQ(popup.error, "Incorrect account name or password.");
            EXPECT_NE(frame().find("Incorrect account name or password."), std::string::npos);
            EXPECT_FALSE(popup.confirming) << "a failure leaves the form as it was";
            EXPECT_EQ(popup.password, c.password);
        } else {
            EXPECT_FALSE(popup.busy) << "'" << c.account << "' / '" << c.password << "'";
        }
    }
    // The total over all three cases is one, so the refused forms sent nothing at all, not even a
    // request that failed quietly.
    EXPECT_EQ(steam.seen("BeginAuthSessionViaCredentials").size(), 1u);
}

// Cancels while Steam still holds the first request. The late answer may update the popup's
// fields, but it must not start a polling loop or leave a session that could sign in afterwards.
TEST_F(StorefrontWindows, AStepThatArrivesAfterCancelStartsNoPolling) {
    steam.beginAnswer = test::steamSessionAnswer(json::array({{{"confirmation_type", 3}}}));
    Gate& gate = hold("BeginAuthSessionViaCredentials");
    signInForm("gaben", "pw");
    click(kSteam, {"steammode", "Account and password", "Sign In###signin"});
    ASSERT_TRUE(popup.busy);
    // The request has to reach the server before Cancel is pressed; otherwise the test might
    // cancel a task that had not asked yet and miss the late answer.
    ASSERT_TRUE(gate.waitArrival());
    click(kSteam, {"Cancel"});
    ASSERT_FALSE(popup.open);
    gate.open();
    // The join waits until the late step has been posted, and the next frame applies it.
    joinTasks();
    frame();
    EXPECT_FALSE(popup.busy);
    EXPECT_TRUE(popup.confirming) << "the step is applied as it came";
    EXPECT_TRUE(noPollFor(std::chrono::milliseconds(200))) << "no approval is waited for in a closed window";
    EXPECT_EQ(storefronts::pollSteamSignIn().text, "No Steam sign-in is in progress.")
        << "a later approval in the app cannot sign in unasked";
    EXPECT_EQ(imports, 0);
}

// The QR code is tied to the time its tab is shown. A poll may replace the code in place, leaving
// the tab ends the session and raises the generation, and coming back begins a new session with a
// new code.
TEST_F(StorefrontWindows, QrCodeIsRefreshedAndRenewedOnEveryReturnToItsTab) {
    steam.beginAnswer = test::steamSessionAnswer(json::array(), "");
    // The poll answer carries a replacement code, so the popup should first show the session's own
    // code and then this one.
    setPolls({FakeSteam::waiting({{"new_challenge_url", "https://s.team/q/1/second"}})});
    openSteamSignIn();
    click(kSteam, {"steammode", "QR code"});
    EXPECT_EQ(popup.mode, 1);
    ASSERT_TRUE(until([&] { return !popup.challengeUrl.empty(); })) << popup.error;
    ASSERT_TRUE(until([&] { return popup.challengeUrl == "https://s.team/q/1/second"; }));
    // Kept to play the part of a poll that was started before the tab change.
    const int shownGeneration = steamSignInGeneration.load();

    click(kSteam, {"steammode", "Account and password"});
    EXPECT_EQ(popup.mode, 0);
    EXPECT_GT(steamSignInGeneration.load(), shownGeneration);
    EXPECT_EQ(storefronts::pollSteamSignIn().text, "No Steam sign-in is in progress.");
    // A poll of the QR code's generation that was still on its way changes nothing now.
    storefronts::SteamSignInStep late;
    late.state = SteamSignInState::Failed;
    late.text = "late";
    // The generation passed in is older than the current one, so the failed step is dropped and
    // its text never reaches the popup.
    applySteamPoll(shownGeneration, late);
    EXPECT_EQ(popup.error, "");

    // This answer brings no replacement, so the first code of the new session stays long enough to
    // be compared.
    setPolls({FakeSteam::waiting()});
    click(kSteam, {"steammode", "QR code"});
    ASSERT_TRUE(until([&] { return popup.challengeUrl == "https://s.team/q/1/first"; }));
    EXPECT_EQ(steam.seen("BeginAuthSessionViaQR").size(), 2u);
}

// Covers the two moments a QR sign-in can fail: when the code is requested, and when a code
// already shown is polled for. Both leave an error and no code.
TEST_F(StorefrontWindows, TryAgainAfterAQrFailureFetchesANewCode) {
    steam.beginEresult = "84";
    openSteamSignIn();
    click(kSteam, {"steammode", "QR code"});
    ASSERT_TRUE(until([&] { return !popup.error.empty(); }));
    EXPECT_EQ(popup.error, "Too many sign-in attempts. Wait a few minutes and try again.");
    EXPECT_TRUE(popup.challengeUrl.empty());
    EXPECT_TRUE(noPollFor(std::chrono::milliseconds(100)));
    // Frames went on being drawn with no code to show. The tab fetches a code by itself when it
    // has none, so the standing error is what keeps it from asking again in every frame.
    EXPECT_EQ(steam.seen("BeginAuthSessionViaQR").size(), 1u) << "no new request while the error shows";

    steam.beginEresult = "";
    steam.beginAnswer = test::steamSessionAnswer(json::array(), "");
    click(kSteam, {"steammode", "QR code", "Try Again"});
    EXPECT_EQ(popup.error, "");
    ASSERT_TRUE(until([&] { return !popup.challengeUrl.empty(); }));
    EXPECT_EQ(steam.seen("BeginAuthSessionViaQR").size(), 2u);

    // From here the loop that is already running receives a failure, without another click.
    setPolls({{200, "9", "{}"}});
    ASSERT_TRUE(until([&] { return !popup.error.empty(); }));
    EXPECT_EQ(popup.error, "This sign-in request expired. Start again.");
    EXPECT_TRUE(popup.challengeUrl.empty()) << "a failed poll takes the code away";
}

// Both tabs share one busy flag. Leaving the QR tab must clear it at once, without waiting for the
// held request, or the password form would stay blocked by a request it did not make.
TEST_F(StorefrontWindows, ATabChangeEndsTheWaitForTheOtherTabsRequest) {
    Gate& gate = hold("BeginAuthSessionViaQR");
    openSteamSignIn();
    click(kSteam, {"steammode", "QR code"});
    ASSERT_TRUE(popup.busy);
    EXPECT_NE(frame().find("Getting a code from Steam..."), std::string::npos);
    ASSERT_TRUE(gate.waitArrival());
    click(kSteam, {"steammode", "Account and password"});
    EXPECT_FALSE(popup.busy) << "the form's button is usable again";
    gate.open();
    // The abandoned request is allowed to finish and its result is run through a frame, so the
    // checks below see it dropped and not merely late.
    joinTasks();
    frame();
    EXPECT_TRUE(popup.challengeUrl.empty()) << "the abandoned request's answer is dropped";
    EXPECT_FALSE(popup.busy);
}

// The raised generation matters as much as the empty fields: it is how results of requests made
// before the reopening are told apart and ignored.
TEST_F(StorefrontWindows, OpeningAgainStartsOver) {
    signInForm("gaben", "pw");
    popup.error = "old";
    const int before = steamSignInGeneration.load();
    openSteamSignIn();
    EXPECT_TRUE(popup.open);
    EXPECT_EQ(popup.accountName, "");
    EXPECT_EQ(popup.password, "");
    EXPECT_EQ(popup.error, "");
    EXPECT_GT(steamSignInGeneration.load(), before);
}

// Checks that guardedSteamStep turns whatever is thrown into a failed step with a readable text,
// so a task always has a result to post. The last case throws an int, which no handler for
// standard exceptions would catch.
TEST_F(StorefrontWindows, AnOperationThatThrowsStillGivesOneFailure) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* text;
    };
    const Case cases[] = {
        {"store error", [] { throw storefronts::StoreError("Steam: gone"); }, "Steam: gone"},
        {"steam result", [] { throw storefronts::SteamAuthError(84); },
         "Too many sign-in attempts. Wait a few minutes and try again."},
        {"standard exception", [] { throw std::runtime_error("bad things"); }, "bad things"},
        {"anything else", [] { throw 7; }, "The sign-in stopped with an unexpected error."},
    };
    for (const Case& c : cases) {
        // The return type is spelled out because the empty braces returned below give the compiler
        // nothing to deduce it from.
        const storefronts::SteamSignInStep step = guardedSteamStep([&]() -> storefronts::SteamSignInStep {
            c.raise();
            return {};
        });
        EXPECT_EQ(step.state, SteamSignInState::Failed) << c.name;
        EXPECT_EQ(step.text, c.text) << c.name;
    }
}

// Adds a loopback token service for Epic and GOG to the window tests. Only the replies GOG needs
// for a full sign-in are set up here; a test may replace them with its own route.
class PasteWindow : public StorefrontWindows {
protected:
    void SetUp() override {
        StorefrontWindows::SetUp();
        configureClient(Storefront::GOG, "gog-client", "gog-secret");
        configureClient(Storefront::Epic, "epic-client", "epic-secret");
        web.reply("GET", "/token", 200, R"({"access_token":"gog-access","refresh_token":"gog-refresh"})");
        web.reply("GET", "/userData.json", 200, R"({"username":"gogger"})");
    }

    test::FakeStoreServer web;
    // Held as members so the redirection lasts for the whole test. They are declared after the
    // server they come from, so they are destroyed before it.
    test::ScopedEnvironment auth = web.serve("gog_auth");
    test::ScopedEnvironment embed = web.serve("gog_embed");
    // The shared paste state itself: assigning a fresh value through this reference closes the
    // window as the tests see it.
    PasteSignInPopup& paste = pasteSignInPopup();
};

// Takes the paste window through its refusals and then a full GOG sign-in: nothing pasted, text
// that holds no code, a change of store, and finally a whole address.
TEST_F(PasteWindow, OpensWhenTheBuiltInWindowCannotAndSignsIn) {
    startWebLogin(Storefront::Epic);
    ASSERT_TRUE(paste.open) << "no helper program: the paste window instead";
    EXPECT_EQ(paste.store, Storefront::Epic);
    std::string text = frame();
    // Why, in the helper's words (it is missing here), not a guess at WebKitGTK.
    EXPECT_NE(text.find("The built-in sign-in window is not available: the sign-in window's program "
                        "/nonexistent/quarn-weblogin is not installed. Sign in in your browser instead"),
              std::string::npos)
        << text;
    // Tells whether the button was drawn. Without it the next check would also pass if the click
    // had hit nothing.
    bool found = false;
    click(kPaste, {"Sign In###pastesignin"}, &found);
    ASSERT_TRUE(found);
    EXPECT_FALSE(paste.busy) << "nothing pasted, nothing to send";

    paste.pastedText = "not a code!";
    click(kPaste, {"Sign In###pastesignin"});
    ASSERT_TRUE(until([&] { return !paste.busy; }));
    EXPECT_EQ(paste.error, "That doesn't look like a sign-in code. Paste the code or the whole page text.");
    EXPECT_NE(frame().find(paste.error), std::string::npos);

    // Starting again for another store replaces the whole state, so neither the text nor the error
    // from Epic is carried over to GOG.
    startWebLogin(Storefront::GOG);
    EXPECT_EQ(paste.store, Storefront::GOG);
    EXPECT_EQ(paste.pastedText, "");
    EXPECT_EQ(paste.error, "");
    text = frame();
    // The hint is built from the loopback server's address here. It is checked in two pieces
    // because the port between them differs from run to run.
    EXPECT_NE(text.find("(it starts with 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("/on_login_success) and paste it here."), std::string::npos) << text;

    // Pasted as a user might copy it, with blanks and a line break around the whole address. The
    // code Ab-9 has to be picked out from behind another parameter.
    paste.pastedText = "  " + web.url("/on_login_success?origin=client&code=Ab-9") + "\n";
    click(kPaste, {"Sign In###pastesignin"});
    ASSERT_TRUE(until([&] { return !paste.open; })) << paste.error;
    EXPECT_EQ(storefrontNotice(), "Signed in to GOG. Import to add your whole library.");
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(storefronts::accountName(Storefront::GOG), "gogger");
}

// Unlike Steam's window, closing this one does not abandon the sign-in: the code has already been
// handed over, so the exchange is completed and imports as usual.
TEST_F(PasteWindow, ClosingItWhileTheExchangeRunsStillSignsIn) {
    Gate& gate = gates.emplace_back();
    web.route("GET", "/token", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(R"({"access_token":"gog-access","refresh_token":"gog-refresh"})", "application/json");
    });
    startWebLogin(Storefront::GOG);
    paste.pastedText = "Ab-9";
    click(kPaste, {"Sign In###pastesignin"});
    ASSERT_TRUE(paste.busy);
    // The exchange must have reached the server before the window is closed, so that the close
    // really falls in the middle of it.
    ASSERT_TRUE(gate.waitArrival());
    paste = PasteSignInPopup{};  // the close button
    gate.open();
    joinTasks();
    frame();
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(storefronts::isSignedIn(Storefront::GOG));
}

// Opens both windows together and checks that filling in one leaves the other's text alone.
TEST_F(PasteWindow, BothWindowsKeepTheirOwnState) {
    startWebLogin(Storefront::GOG);
    paste.pastedText = "typed";
    signInForm("gaben", "pw");
    frame();
    // ImGui fills WasActive when a new frame begins, from the frame before. That is why another
    // frame is run after the one in signInForm.
    for (const char* name : {kSteam, kPaste}) EXPECT_TRUE(ImGui::FindWindowByName(name)->WasActive) << name;
    EXPECT_EQ(paste.pastedText, "typed");
    EXPECT_EQ(popup.accountName, "gaben");
}

// Checks the result of the built-in web window, which has no form left to show an error in. A
// failure text becomes a queued message and starts no import; a result without one sets the notice
// and imports once.
TEST_F(PasteWindow, AFailedWebSignInIsAMessage) {
    applyWebSignInResult(Storefront::GOG, "GOG sign-in expired. Sign in again.");
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "GOG sign-in failed");
    EXPECT_EQ(ui::queuedMessages().front().body, "GOG sign-in expired. Sign in again.");
    EXPECT_EQ(imports, 0);
    applyWebSignInResult(Storefront::Epic, "");
    EXPECT_EQ(storefrontNotice(), "Signed in to Epic Games. Import to add your whole library.");
    EXPECT_EQ(imports, 1);
}

}  // namespace
}  // namespace qn
