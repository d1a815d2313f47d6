#pragma once
// The lock rule the build cannot check by itself: product code locks only with the checked kind
// (qn::Mutex and qn::MutexLock, or another lock the thread-safety analysis knows), so that what a
// lock guards is written beside the data and checked on every build instead of living in comments.
// A plain standard mutex may appear only in test code and in the headers that make a checked lock
// out of one (kCheckedLockHeaders), named by their paths: the OS layer marks its locks too.
#include <string>
#include <vector>

namespace qn::test {

// The headers that build a checked lock on a standard one: qn::Mutex and qn::CheckedLock, and the
// store's recursive lock. A new kind of checked lock is added here by its path.
inline constexpr const char* kCheckedLockHeaders[] = {"platform/mutex.h", "library/model/store.h"};

// True for files only tests and benchmarks build: "*_test.cpp", anything in a test_support/ or
// live/ folder, and everything under testing/ and bench/.
bool isTestCode(const std::string& file);

// "file:line: ..." for every plain standard mutex (std::mutex, std::recursive_mutex, ...) named
// outside comments in product code under root.
std::vector<std::string> plainLocks(const std::string& root);

}  // namespace qn::test
