#pragma once
// Test support: a store checked against its own file.
#include <gtest/gtest.h>

#include <string>

#include "library/model/store.h"
#include "library/model/test_support/test_printers.h"

namespace qn::test {

// The store's lists are what a fresh load of its file gives, the file opened as the store opened
// it (with its wait for a lock another connection holds).
inline void expectMatchesDisk(Store& store) {
    StoreLock lock(store.mutex);
    Store fresh;
    fresh.busyTimeoutMs = store.busyTimeoutMs;
    std::string error;
    ASSERT_TRUE(fresh.open(store.path(), error)) << error;
    StoreLock freshLock(fresh.mutex);
    EXPECT_EQ(store.emulators, fresh.emulators);
    EXPECT_EQ(store.folders, fresh.folders);
    EXPECT_EQ(store.games, fresh.games);
}

}  // namespace qn::test
