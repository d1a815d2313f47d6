#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

std::string uniqueName(const char* what) {
    return std::string("quarn-test-") + what + "-" + std::to_string(getpid());
}

TEST(SingleInstance, TheSecondTakerIsToldAnotherHoldsItUntilItIsReleased) {
    test::TempDir dir("quarn-instance-lock");
    const std::string file = dir.file("Quarn.lock");
    const std::string name = uniqueName("lock");
    // The second taker sees the same name, or another one: a process in another network namespace
    // cannot see the first's socket, only the file in the folder both use.
    for (const std::string& secondName : {name, uniqueName("other-network")}) {
        SCOPED_TRACE(secondName);
        InstanceLock first;
        ASSERT_EQ(acquireInstanceLock(name, file, first), InstanceLockResult::Acquired);
        InstanceLock second;
        EXPECT_EQ(acquireInstanceLock(secondName, file, second), InstanceLockResult::HeldByAnother);
        EXPECT_EQ(second.fd, -1);
        EXPECT_EQ(second.fileFd, -1);
        releaseInstanceLock(first);
        EXPECT_EQ(acquireInstanceLock(secondName, file, second), InstanceLockResult::Acquired);
        releaseInstanceLock(second);
    }
    // Without a file to lock (its folder is gone), the name alone is the lock.
    const std::string nowhere = dir.file("gone/Quarn.lock");
    InstanceLock first;
    ASSERT_EQ(acquireInstanceLock(name, nowhere, first), InstanceLockResult::Acquired);
    InstanceLock second;
    EXPECT_EQ(acquireInstanceLock(name, nowhere, second), InstanceLockResult::HeldByAnother);
    releaseInstanceLock(first);
}

TEST(SingleInstance, ARaiseRequestIsAnsweredAfterTheHolderRaisedItsWindow) {
    test::TempDir dir("quarn-instance-lock");
    const std::string name = uniqueName("raise");
    InstanceLock holder;
    ASSERT_EQ(acquireInstanceLock(name, dir.file("Quarn.lock"), holder), InstanceLockResult::Acquired);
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
