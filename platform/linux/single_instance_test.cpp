#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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
    // cannot see the first's socket, only the folder both use.
    for (const std::string& secondName : {name, uniqueName("other-network")}) {
        SCOPED_TRACE(secondName);
        InstanceLock first;
        ASSERT_EQ(acquireInstanceLock(name, dir.path(), file, first), InstanceLockResult::Acquired);
        InstanceLock second;
        EXPECT_EQ(acquireInstanceLock(secondName, dir.path(), file, second), InstanceLockResult::HeldByAnother);
        EXPECT_EQ(second.fd, -1);
        EXPECT_EQ(second.fileFd, -1);
        EXPECT_EQ(second.folderFd, -1);
        releaseInstanceLock(first);
        EXPECT_EQ(acquireInstanceLock(secondName, dir.path(), file, second), InstanceLockResult::Acquired);
        releaseInstanceLock(second);
    }
    // Without a folder to lock (it is gone), the name alone is the lock.
    const std::string nowhere = dir.file("gone");
    InstanceLock first;
    ASSERT_EQ(acquireInstanceLock(name, nowhere, nowhere + "/Quarn.lock", first), InstanceLockResult::Acquired);
    InstanceLock second;
    EXPECT_EQ(acquireInstanceLock(name, nowhere, nowhere + "/Quarn.lock", second), InstanceLockResult::HeldByAnother);
    releaseInstanceLock(first);
}

// Cleaners and sync tools delete or replace the lock file while the launcher runs, and a lock
// file may be a folder or a link from the start: none of it lets a second launcher take the folder,
// from this network or another, and a lock file nothing can lock on is named for the user.
TEST(SingleInstance, WhatBecomesOfTheLockFileNeverLetsASecondTakerIn) {
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> change;
        const char* problem;  // what the second taker is told the lock file is
    };
    const Case cases[] = {
        {"deleted", [](const std::string& f) { std::filesystem::remove(f); }, ""},
        {"replaced", [](const std::string& f) {
             std::filesystem::remove(f);
             test::writeTestFile(f, "");
         }, ""},
        {"a folder", [](const std::string& f) {
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         }, "a folder"},
        {"a link", [](const std::string& f) {
             std::filesystem::remove(f);
             std::filesystem::create_symlink("/dev/null", f);
         }, "a link"},
    };
    for (const Case& c : cases) {
        for (const bool sameNetwork : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (sameNetwork ? ", same network" : ", another network"));
            test::TempDir dir("quarn-instance-lock");
            const std::string file = dir.file("Quarn.lock");
            const std::string name = uniqueName("changed");
            InstanceLock first;
            ASSERT_EQ(acquireInstanceLock(name, dir.path(), file, first), InstanceLockResult::Acquired);
            c.change(file);
            InstanceLock second;
            EXPECT_EQ(acquireInstanceLock(sameNetwork ? name : uniqueName("elsewhere"), dir.path(), file, second),
                      InstanceLockResult::HeldByAnother);
            releaseInstanceLock(first);
            // Taken afresh, the folder is locked all the same, and what is wrong is said.
            ASSERT_EQ(acquireInstanceLock(name, dir.path(), file, first), InstanceLockResult::Acquired);
            EXPECT_EQ(first.lockFileProblem, c.problem);
            EXPECT_EQ(acquireInstanceLock(uniqueName("elsewhere"), dir.path(), file, second),
                      InstanceLockResult::HeldByAnother);
            releaseInstanceLock(first);
        }
    }
}

// A lock on a file that was deleted locks nothing a new start can see: the name still tells, in
// the same network, even where the folder cannot be locked.
TEST(SingleInstance, TheNameHeldByThisUserKeepsTheFolderWhateverTheFileLockSays) {
    test::TempDir dir("quarn-instance-lock");
    const std::string file = dir.file("Quarn.lock");
    const std::string name = uniqueName("name");
    const std::string noFolder = dir.file("no-folder-lock");  // stands for a folder no lock can be taken on
    InstanceLock first;
    ASSERT_EQ(acquireInstanceLock(name, noFolder, file, first), InstanceLockResult::Acquired);
    std::filesystem::remove(file);
    InstanceLock second;
    EXPECT_EQ(acquireInstanceLock(name, noFolder, file, second), InstanceLockResult::HeldByAnother);
    EXPECT_EQ(second.fileFd, -1) << "the new lock file is not kept locked by the refused start";
    releaseInstanceLock(first);
}

TEST(SingleInstance, ARaiseRequestIsAnsweredAfterTheHolderRaisedItsWindow) {
    test::TempDir dir("quarn-instance-lock");
    const std::string name = uniqueName("raise");
    InstanceLock holder;
    ASSERT_EQ(acquireInstanceLock(name, dir.path(), dir.file("Quarn.lock"), holder), InstanceLockResult::Acquired);
    std::atomic<int> raised{0};
    auto asked = std::async(std::launch::async, [&] { return askInstanceToRaise(name, 5000); });
    // The holder serves requests once per frame; here it turns until the request has come.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (raised.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        serveRaiseRequests(holder, [&] { raised.fetch_add(1); });
        std::this_thread::yield();
    }
    EXPECT_EQ(asked.get(), RaiseAnswer::Raised);
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(serveRaiseRequests(holder, [&] { raised.fetch_add(1); }), 0);
    releaseInstanceLock(holder);
}

TEST(SingleInstance, AskingWithNobodyHoldingTheLockIsRefused) {
    EXPECT_EQ(askInstanceToRaise(uniqueName("nobody"), 100), RaiseAnswer::NotReached);
}

// A holder that is still starting (its frames, which answer, have not begun) is told apart from
// one nobody can reach.
TEST(SingleInstance, AHolderThatDoesNotAnswerYetIsToldApartFromNone) {
    test::TempDir dir("quarn-instance-lock");
    const std::string name = uniqueName("silent");
    InstanceLock holder;
    ASSERT_EQ(acquireInstanceLock(name, dir.path(), dir.file("Quarn.lock"), holder), InstanceLockResult::Acquired);
    EXPECT_EQ(askInstanceToRaise(name, 100), RaiseAnswer::NoAnswer);
    releaseInstanceLock(holder);
}

}  // namespace
}  // namespace qn::platform
