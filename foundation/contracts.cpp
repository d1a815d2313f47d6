#include "foundation/contracts.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qn {
namespace {

// Made while the program's statics are set up, which happens on the thread that starts it.
const std::thread::id uiThreadId = std::this_thread::get_id();

}  // namespace

UiThread uiThread;

void contractBroken(const char* condition, const char* contract, const char* file, int line) {
    std::fprintf(stderr, "Quarn: broken contract \"%s\" (%s) at %s:%d\n", contract, condition, file, line);
    std::fflush(stderr);
    std::abort();
}

bool onUiThread() {
    return std::this_thread::get_id() == uiThreadId;
}

void assertUiThread(const char* file, int line) {
    if (QN_CONTRACTS_CHECKED && !onUiThread()) contractBroken("onUiThread()", "UI thread", file, line);
}

}  // namespace qn
