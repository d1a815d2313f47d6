/*
 * Runs sign-in operations on jobs and brings their results back to the UI thread. A starter copies
 * its inputs into the job, the job turns a return value or an exception into a plain result, and
 * postToMainThread hands that to the matching apply handler, which writes the window state. QR and
 * password sign-ins can go on to pollSteam, which repeats until the sign-in ends. Two counters
 * guard against late results: steamSignInGeneration drops QR and poll results of an abandoned
 * sign-in, and steamSignInsFinished keeps a password or code step from finishing a sign-in twice.
 */
#include "storefronts/ui/sign_in_tasks.h"

#include <exception>
#include <functional>

#include "app/ui/messages.h"
#include "foundation/contracts.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/task_queue.h"
#include "storefronts/sleeper.h"
#include "storefronts/steam_auth.h"
#include "storefronts/store_tokens.h"
#include "storefronts/ui/sign_in_state.h"

namespace qn {
namespace {

using storefronts::SteamSignInState;
using storefronts::SteamSignInStep;

std::atomic<double> pollSeconds{5.0};
SignInJobStarter jobStarter;  // set by tests before any task starts
// Steam sign-ins finished so far (UI thread). A password or code step remembers the count it
// started at: when the approval poll finished the same sign-in while the step was on its way, the
// step's own success is not a second sign-in (nor a second import).
int steamSignInsFinished = 0;

// The starters in this file go through here, so a test that installs a job starter gets hold of
// the polling loop as well as the single operations.
void startTask(std::function<void()> task) {
    if (jobStarter) {
        jobStarter(std::move(task));
    } else {
        runAsync(std::move(task));
    }
}

// The text of the exception being handled: the operations report expected failures in their
// results, so one that still escapes is shown like any other failure instead of leaving the
// window busy for good.
std::string escapedErrorText() {
    std::string text;
    try {
        throw;
    } catch (const storefronts::StoreError& error) {
        text = error.message();
    } catch (const storefronts::SteamAuthError& error) {
        text = storefronts::steamErrorText(error.eresult());
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) {
        text = "";
    }
    log("Sign-in task failed: " + (text.empty() ? std::string("unknown error") : text));
    // The log says "unknown error" for an empty text, while the window gets a full sentence. The
    // result is therefore not empty, which matters because the paste and web handlers read an
    // empty error as success.
    return text.empty() ? std::string("The sign-in stopped with an unexpected error.") : text;
}

SteamSignInStep failedStep(const std::string& text) {
    SteamSignInStep step;
    step.state = SteamSignInState::Failed;
    step.text = text;
    return step;
}

// Shared by the paste window and the web login, which differ only in the handler that receives the
// result. The job captures copies, since the caller's strings may be gone by the time it runs.
void startExchange(Storefront store, const std::string& text, void (*handler)(Storefront, const std::string&)) {
    startTask([store, text, handler] {
        std::string error;
        try {
            std::string why;
            if (!storefronts::exchangeCode(store, text, why)) error = why;
        } catch (...) {
            error = escapedErrorText();
        }
        ui::postToMainThread([store, error, handler] { handler(store, error); });
    });
}

// Raising the generation makes polls still on their way stale, and assigning a fresh record closes
// the window and drops the password it held. The finished count goes up first, so a password or
// code step that arrives later sees that this sign-in is already done.
void signedIn() {
    ++steamSignInsFinished;
    steamSignInGeneration.fetch_add(1);
    steamSignInPopup() = SteamSignInPopup{};
    finishStoreSignIn(Storefront::Steam);
}

}  // namespace

double steamPollInterval() {
    return pollSeconds.load();
}

// A polling loop receives its interval as an argument when it starts, so a change here reaches
// only loops started afterwards.
void setSteamPollIntervalForTesting(double seconds) {
    pollSeconds.store(seconds);
}

void setSignInJobStarterForTesting(SignInJobStarter starter) {
    jobStarter = std::move(starter);
}

SteamSignInStep guardedSteamStep(const std::function<SteamSignInStep()>& operation) {
    try {
        return operation();
    } catch (...) {
        return failedStep(escapedErrorText());
    }
}

void startSteamPasswordTask(const std::string& accountName, const std::string& password) {
    // The finished count is captured here on the UI thread, when the request starts. Reading it
    // inside the job could pick up a sign-in that finished in between and defeat the comparison in
    // applySteamStep.
    startTask([accountName, password, finished = steamSignInsFinished] {
        const SteamSignInStep step = guardedSteamStep([&] { return storefronts::signInToSteam(accountName, password); });
        ui::postToMainThread([step, finished] { applySteamStep(step, finished); });
    });
}

void startSteamCodeTask(const std::string& code) {
    startTask([code, finished = steamSignInsFinished] {
        const SteamSignInStep step = guardedSteamStep([&] { return storefronts::submitSteamGuardCode(code); });
        ui::postToMainThread([step, finished] { applySteamStep(step, finished); });
    });
}

void startSteamQrTask(int generation) {
    startTask([generation] {
        std::string url;
        std::string error;
        try {
            url = storefronts::beginSteamQrSignIn(error);
        } catch (...) {
            // An empty address keeps applySteamQrStart from starting to poll, so a failure shows
            // its text and nothing more.
            url.clear();
            error = escapedErrorText();
        }
        ui::postToMainThread([generation, url, error] { applySteamQrStart(generation, url, error); });
    });
}

void startPasteTask(Storefront store, const std::string& text) {
    startExchange(store, text, applyPasteResult);
}

void startWebCodeTask(Storefront store, const std::string& code) {
    startExchange(store, code, applyWebSignInResult);
}

void pollSteam(int generation, double intervalSeconds) {
    startTask([generation, intervalSeconds] {
        for (;;) {
            // The wait comes before the first request as well: 5.0 seconds become 5000
            // milliseconds. An abandoned loop notices the new generation once this sleep is over.
            storefronts::sleepMilliseconds(static_cast<int>(intervalSeconds * 1000.0));
            if (currentJobCancelled() || steamSignInGeneration.load() != generation) return;
            const SteamSignInStep step = guardedSteamStep([] { return storefronts::pollSteamSignIn(); });
            // The sign-in may have been abandoned while the request was running. applySteamPoll
            // compares once more, because the generation can still move between posting and
            // handling.
            if (steamSignInGeneration.load() != generation) return;
            ui::postToMainThread([generation, step] { applySteamPoll(generation, step); });
            // The final result has already been posted at this point, so leaving the loop loses
            // nothing.
            if (step.state == SteamSignInState::SignedIn || step.state == SteamSignInState::Failed) return;
        }
    });
}

void applySteamStep(const SteamSignInStep& step, int signInsFinishedAtStart) {
    QN_ASSERT(onUiThread(), "UI thread");
    SteamSignInPopup& popup = steamSignInPopup();
    popup.busy = false;
    switch (step.state) {
    case SteamSignInState::SignedIn:
        // For example, a code step starts at count 2, the approval poll finishes the sign-in and
        // makes it 3, and the step then arrives carrying 2. The counts differ, so there is no
        // second notice and no second import.
        if (steamSignInsFinished == signInsFinishedAtStart) signedIn();
        return;
    case SteamSignInState::Failed:
        popup.error = step.text;
        return;
    default:
        break;
    }
    popup.error.clear();
    popup.stepState = step.state;
    popup.stepText = step.text;
    popup.stepDetail = step.detail;
    popup.confirming = true;
    // An e-mail code has to be typed in by the user, so there is nothing to poll for; the
    // remaining states go on to polling.
    if (step.state == SteamSignInState::NeedsEmailCode) return;
    if (!popup.open) {
        // The user gave up on this sign-in before Steam answered: nobody is waiting for an approval,
        // so none may sign in later without being asked.
        storefronts::resetSteamSession();
        return;
    }
    // fetch_add returns the old value, so the added 1 gives the new generation: 7 becomes 8 and
    // the loop carries 8. A loop still running with 7 stops, which leaves one current poll.
    pollSteam(steamSignInGeneration.fetch_add(1) + 1, steamPollInterval());
}

void applySteamQrStart(int generation, const std::string& challengeUrl, const std::string& error) {
    QN_ASSERT(onUiThread(), "UI thread");
    // This check precedes every write, so a late answer to an abandoned QR request can't clear the
    // busy flag or replace the code of a newer one.
    if (steamSignInGeneration.load() != generation) return;
    SteamSignInPopup& popup = steamSignInPopup();
    popup.busy = false;
    popup.error = error;
    popup.challengeUrl = challengeUrl;
    if (!challengeUrl.empty()) pollSteam(generation, steamPollInterval());
}

void applySteamPoll(int generation, const SteamSignInStep& step) {
    QN_ASSERT(onUiThread(), "UI thread");
    SteamSignInPopup& popup = steamSignInPopup();
    // A closed window drops the result too, even a success, so a sign-in the user has left doesn't
    // start an import.
    if (steamSignInGeneration.load() != generation || !popup.open) return;
    switch (step.state) {
    case SteamSignInState::SignedIn:
        signedIn();
        return;
    case SteamSignInState::Failed:
        popup.error = step.text;
        // The window goes back from waiting for approval to the account form and stops showing the
        // QR code, while staying open with the error.
        popup.confirming = false;
        popup.challengeUrl.clear();
        return;
    default:
        // While the sign-in is pending, a non-empty text on the QR tab is a replacement address to
        // draw. An empty one keeps the current code, and the account tab ignores the text.
        if (popup.mode == 1 && !step.text.empty()) popup.challengeUrl = step.text;
        return;
    }
}

void applyPasteResult(Storefront store, const std::string& error) {
    QN_ASSERT(onUiThread(), "UI thread");
    PasteSignInPopup& popup = pasteSignInPopup();
    popup.busy = false;
    // On failure the window stays open with the pasted text still in it, so the user can correct
    // it and try again.
    if (!error.empty()) {
        popup.error = error;
        return;
    }
    popup = PasteSignInPopup{};
    finishStoreSignIn(store);
}

void applyWebSignInResult(Storefront store, const std::string& error) {
    QN_ASSERT(onUiThread(), "UI thread");
    if (error.empty()) {
        finishStoreSignIn(store);
        return;
    }
    // The web login has no record in the shared state to hold an error, so its failure goes to a
    // message.
    ui::showMessage(std::string(storefrontDisplayName(store)) + " sign-in failed", error);
}

}  // namespace qn
