#pragma once
// A suite of tests that draw in the test window: the window opens once for the suite and closes
// after it; without an X server with OpenGL 3.3 every test of the suite is skipped.
#include <gtest/gtest.h>

#include <string>

#include "testing/ui/test_window.h"

namespace qn::test {

// Over a fixture of its own: the fixture's SetUp and TearDown run only where the window opened, so a
// derived SetUp goes on only when the test is not skipped (!IsSkipped()).
template <class Base>
class TestWindowSuiteOver : public Base {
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
        Base::SetUp();
    }
    void TearDown() override {
        if (windowReady) Base::TearDown();
    }

    static inline bool windowReady = false;
};

class TestWindowSuite : public TestWindowSuiteOver<::testing::Test> {};

}  // namespace qn::test
