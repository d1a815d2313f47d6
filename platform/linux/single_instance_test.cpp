#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace qn::platform {
namespace {

std::string uniqueName(const char* what) {
    return std::string("quarn-test-") + what + "-" + std::to_string(getpid());
}

TEST(SingleInstance, TheSecondTakerIsToldAnotherHoldsItUntilItIsReleased) {
    const std::string name = uniqueName("lock");
    InstanceLock first;
    ASSERT_EQ(acquireInstanceLock(name, first), InstanceLockResult::Acquired);
    InstanceLock second;
    EXPECT_EQ(acquireInstanceLock(name, second), InstanceLockResult::HeldByAnother);
    EXPECT_EQ(second.fd, -1);
    releaseInstanceLock(first);
    EXPECT_EQ(acquireInstanceLock(name, second), InstanceLockResult::Acquired);
    releaseInstanceLock(second);
}

TEST(SingleInstance, ARaiseRequestIsAnsweredAfterTheHolderRaisedItsWindow) {
    const std::string name = uniqueName("raise");
    InstanceLock holder;
    ASSERT_EQ(acquireInstanceLock(name, holder), InstanceLockResult::Acquired);
    std::atomic<int> raised{0};
    auto asked = std::async(std::launch::async, [&] { return askInstanceToRaise(name, 5000); });
    // The holder serves requests once per frame; here it turns until the request has come.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (raised.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        serveRaiseRequests(holder, [&] { raised.fetch_add(1); });
        std::this_thread::yield();
    }
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(serveRaiseRequests(holder, [&] { raised.fetch_add(1); }), 0);
    releaseInstanceLock(holder);
}

TEST(SingleInstance, AskingWithNobodyHoldingTheLockIsRefused) {
    EXPECT_FALSE(askInstanceToRaise(uniqueName("nobody"), 100));
}

}  // namespace
}  // namespace qn::platform
