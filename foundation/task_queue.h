#pragma once
// Hands work from any thread to the UI thread, which runs it at the start of the next frame.
#include <chrono>
#include <functional>

#include "foundation/contracts.h"

namespace qn::ui {

// Any thread: queues the task behind those already posted.
void postToMainThread(std::function<void()> task);

// UI thread, once per frame: runs every task posted before this call, in posting order. Tasks
// posted while these run (by them or by other threads) wait for the next call.
void runMainThreadTasks() QN_REQUIRES(uiThread);

// The UI thread sleeps while its window cannot be seen: from the call on, every post also calls
// `wake` (any thread; null to stop), so a task wakes it. Once the call returns, the waker it
// replaced is no longer running.
void setMainThreadWaker(void (*wake)());

// Blocks until a task waits to run, at most `limit`; true when one does. For tests that stand in
// for the frame loop, and (with a limit of 0) for the hidden frame loop's look before it sleeps.
bool waitForMainThreadTasks(std::chrono::milliseconds limit);

}  // namespace qn::ui
