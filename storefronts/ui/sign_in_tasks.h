#pragma once
// The background tasks behind the sign-in windows' buttons, and the UI-thread handlers that write
// their results into the windows' state. Each task runs one blocking sign-in operation on a job
// of its own and posts exactly one result to the UI thread (the polling task one per poll), also
// when the operation throws: that becomes a failure with its text. Tasks never touch the windows'
// state; Steam results that carry a generation are dropped once it is no longer current.
#include <functional>
#include <string>

#include "library/model/model_tables.h"
#include "storefronts/steam_sign_in.h"

namespace qn {

// Task starters, UI thread. The caller has set the window's busy flag.
void startSteamPasswordTask(const std::string& accountName, const std::string& password);
void startSteamCodeTask(const std::string& code);
void startSteamQrTask(int generation);
void startPasteTask(Storefront store, const std::string& text);
void startWebCodeTask(Storefront store, const std::string& code);
// Asks Steam every `intervalSeconds` whether the pending sign-in is done, until it is, it failed,
// or the generation moved on.
void pollSteam(int generation, double intervalSeconds);

// The interval every polling loop of the windows uses: 5 seconds. Tests shorten it.
double steamPollInterval();
void setSteamPollIntervalForTesting(double seconds);

// Starts a task on a thread of its own: runAsync, or what a test installs to join its tasks.
using SignInJobStarter = std::function<void(std::function<void()> task)>;
void setSignInJobStarterForTesting(SignInJobStarter starter);  // empty: runAsync again

// Runs a Steam operation; an exception that escapes it becomes a Failed step with its text.
storefronts::SteamSignInStep guardedSteamStep(const std::function<storefronts::SteamSignInStep()>& operation);

// Result handlers, UI thread.
// A password or code step: applied whatever the generation, as the request was the user's; its
// success counts only when no sign-in finished since the step started (the approval poll may have
// finished the same one).
void applySteamStep(const storefronts::SteamSignInStep& step, int signInsFinishedAtStart);
void applySteamQrStart(int generation, const std::string& challengeUrl, const std::string& error);
void applySteamPoll(int generation, const storefronts::SteamSignInStep& step);
void applyPasteResult(Storefront store, const std::string& error);
void applyWebSignInResult(Storefront store, const std::string& error);

}  // namespace qn
