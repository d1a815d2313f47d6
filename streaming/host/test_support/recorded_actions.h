#pragma once
// Test support: the sleep and brightness steps a host's worker did, in order ("sleep",
// "brightness <steps>"), for tests that put recorders in place of this PC's own actions and wait
// for the worker's thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/guarded.h"
#include "streaming/host/host_actions.h"
#include "testing/changes.h"

namespace qn::host::test {

class RecordedActions {
public:
    // Actions that only record.
    HostActions actions() {
        return {[this] { add("sleep"); }, [this](int steps) { add("brightness " + std::to_string(steps)); }};
    }
    void add(const std::string& what) {
        done_.lock()->push_back(what);
        changes_.changed();
    }
    // What was done once `count` actions were (at most 20 s).
    std::vector<std::string> after(size_t count) {
        EXPECT_TRUE(changes_.waitUntil([&] { return done_.lock()->size() >= count; }));
        return *done_.lock();
    }

private:
    Guarded<std::vector<std::string>> done_;
    qn::test::Changes changes_;
};

}  // namespace qn::host::test
