// Product code locks only with the checked kind, the OS layer's included; a plain standard mutex is
// refused outside test code and the headers named as making checked locks.
#include "testing/lock_rule.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qn::test {
namespace {

TEST(LockRule, ProductCodeHoldsNoPlainMutex) {
    EXPECT_EQ(plainLocks(QUARN_SOURCE_DIR), std::vector<std::string>());
}

TEST(LockRule, RefusesAPlainMutexOnlyInProductCode) {
    TempDir root;
    const char* plainMember = "#pragma once\n#include <mutex>\nstruct Cache {\n    std::mutex lock;\n};\n";
    writeTestFile(root.file("covers/cache.h"), plainMember);
    writeTestFile(root.file("app/run.cpp"),
                  "// a std::mutex named in a comment is fine\nvoid run() {\n"
                  "    static std::recursive_mutex again;  // std::mutex\n"
                  "    std::lock_guard<std::shared_mutex> hold(other);\n}\n");
    writeTestFile(root.file("app/ok.cpp"), "#include \"platform/mutex.h\"\nqn::Mutex lock;\nstd::mutex_like x;\n");
    writeTestFile(root.file("platform/linux/x.cpp"), plainMember);
    // Where a plain mutex belongs: tests and their helpers, and a checked lock itself.
    writeTestFile(root.file("covers/cache_test.cpp"), plainMember);
    writeTestFile(root.file("covers/test_support/fake.h"), plainMember);
    writeTestFile(root.file("streaming/host/live/live_host.h"), plainMember);
    writeTestFile(root.file("testing/gate.h"), plainMember);
    writeTestFile(root.file("bench/goals.h"), plainMember);
    writeTestFile(root.file("platform/mutex.h"),
                  "class QN_CAPABILITY(\"mutex\") Mutex {\n    std::mutex mutex_;\n};\n");
    writeTestFile(root.file("library/model/store.h"), "struct StoreMutex {\n    std::recursive_mutex mutex_;\n};\n");
    // Only those headers, by their paths: a mention of QN_CAPABILITY( in a comment, or a lock of
    // its own declared elsewhere, exempts nothing.
    writeTestFile(root.file("covers/said.h"),
                  "// Not a QN_CAPABILITY(\"x\") of its own.\nstruct Said {\n    std::mutex lock;\n};\n");
    writeTestFile(root.file("extras/own_lock.h"),
                  "class QN_CAPABILITY(\"own\") OwnLock {\n    std::timed_mutex mutex_;\n};\n");
    writeTestFile(root.file("build/CMakeCache.txt"), "");
    writeTestFile(root.file("build/generated.cpp"), plainMember);

    const std::string advice =
        "; lock with qn::Mutex and qn::MutexLock (platform/mutex.h) and mark what it guards with QN_GUARDED_BY";
    const std::vector<std::string> expected = {
        "app/run.cpp:3: a plain std::recursive_mutex" + advice,
        "app/run.cpp:4: a plain std::shared_mutex" + advice,
        "covers/cache.h:4: a plain std::mutex" + advice,
        "covers/said.h:3: a plain std::mutex" + advice,
        "extras/own_lock.h:2: a plain std::timed_mutex" + advice,
        "platform/linux/x.cpp:4: a plain std::mutex" + advice,
    };
    EXPECT_EQ(plainLocks(root.path()), expected);
}

}  // namespace
}  // namespace qn::test
