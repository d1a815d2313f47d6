#pragma once
// Test support: the process's store opened on a fresh "GameLibrary.db" in a folder of the test's
// own for as long as the object lives, and closed when it goes. The fixtures of tests that work on
// the process's library take it as a second base beside ::testing::Test, so that `dir` and `store`
// are their own.
#include <string>

#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace qn::test {

class TempLibrary {
public:
    // A file that cannot be opened ends the test: it throws, and GoogleTest reports the test failed.
    explicit TempLibrary(const std::string& prefix);
    ~TempLibrary();
    TempLibrary(const TempLibrary&) = delete;
    TempLibrary& operator=(const TempLibrary&) = delete;

    TempDir dir;
    Store& store = Store::instance();
};

}  // namespace qn::test
