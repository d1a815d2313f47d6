#pragma once
// A suite of tests that draw in the test window: the window opens once for the suite and closes
// after it; without an X server with OpenGL 3.3 every test of the suite is skipped.
#include <gtest/gtest.h>

#include <string>

#include "testing/ui/test_window.h"

namespace qn::test {

class TestWindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        windowReady = openTestWindow(error);
    }
    static void TearDownTestSuite() {
        if (windowReady) closeTestWindow();
        windowReady = false;
    }
    void SetUp() override {
        if (!windowReady) GTEST_SKIP() << "no X server with OpenGL 3.3 to draw on";
    }

    static inline bool windowReady = false;
};

}  // namespace qn::test
