#pragma once
// Programmer contracts that comments state ("UI thread", "caller holds the store lock"), checked
// with QN_ASSERT where a function relies on them. The check is on in debug builds and in every
// build configured with its tests (QN_CHECK_CONTRACTS, NDEBUG or not), so a background job that
// touches the interface or the store without its lock fails a test instead of racing. A broken
// contract names itself and its place on standard error and stops the process.

#include "platform/thread_safety.h"

#if defined(QN_CHECK_CONTRACTS) || !defined(NDEBUG)
#define QN_CONTRACTS_CHECKED 1
#define QN_ASSERT(condition, contract) \
    ((condition) ? static_cast<void>(0) : ::qn::contractBroken(#condition, contract, __FILE__, __LINE__))
#else
#define QN_CONTRACTS_CHECKED 0
#define QN_ASSERT(condition, contract) static_cast<void>(0)
#endif

namespace qn {

[[noreturn]] void contractBroken(const char* condition, const char* contract, const char* file, int line);

// Whether the caller runs on the UI thread: the thread that started the process and runs the
// frame loop (in a test, the thread that runs the tests).
bool onUiThread();

// The UI thread as a capability for the thread-safety analysis: what only the UI thread may touch
// is marked QN_GUARDED_BY(uiThread) and what only it may call QN_REQUIRES(uiThread).
class QN_CAPABILITY("UI thread") UiThread {};
extern UiThread uiThread;

// Checks (QN_ASSERT) that the caller runs on the UI thread, and tells the analysis so: the
// entry points of the UI thread (the frame loop, a test's thread) call it once. Defined out of line:
// clangd (Debian 12's), reading this header for an editor, misses the assertion of an inline one
// and reports errors in its callers that the compiler does not.
void assertUiThread(const char* file = __builtin_FILE(), int line = __builtin_LINE()) QN_ASSERT_CAPABILITY(uiThread);

}  // namespace qn
