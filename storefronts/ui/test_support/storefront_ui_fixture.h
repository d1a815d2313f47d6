#pragma once
// Test support for the storefront page and sign-in windows: the sign-in tasks run on threads the
// fixture joins, so none outlives the test or posts into the next one; imports are counted instead
// of started. Holds the keyring lock and starts with no store account, popup, notice or message.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ui/messages.h"
#include "foundation/contracts.h"
#include "foundation/task_queue.h"
#include "storefronts/test_support/store_accounts.h"
#include "storefronts/ui/import_starter.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/ui/sign_in_tasks.h"
#include "testing/ui/headless_ui.h"

namespace qn::test {

// The fixture of the page and window tests: the keyring lock, no store account, closed windows,
// no notice; sign-in tasks on joined threads and imports counted instead of started.
class StorefrontUiTest : public StoreAccountsTest {
protected:
    void SetUp() override {
        StoreAccountsTest::SetUp();
        forgetWindows();
        setSteamPollIntervalForTesting(0.02);
        setSignInJobStarterForTesting([this](std::function<void()> task) {
            std::lock_guard<std::mutex> guard(tasksMutex);
            tasks.emplace_back(std::move(task));
        });
        storefronts::setImportStarter([this] { ++imports; });
    }

    void TearDown() override {
        steamSignInGeneration.fetch_add(1);  // ends the polling loops at their next check
        joinTasks();
        setSignInJobStarterForTesting(nullptr);
        setSteamPollIntervalForTesting(5.0);
        storefronts::setImportStarter(nullptr);
        forgetWindows();
        StoreAccountsTest::TearDown();
    }

    void joinTasks() {
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard<std::mutex> guard(tasksMutex);
                running.swap(tasks);
            }
            if (running.empty()) return;
            for (std::thread& task : running) task.join();
        }
    }

    // Closed windows, no notice, nothing queued for the UI thread, no message showing.
    static void forgetWindows() {
        assertUiThread();  // the test's thread is the UI thread
        ui::runMainThreadTasks();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
        steamSignInPopup() = SteamSignInPopup{};
        pasteSignInPopup() = PasteSignInPopup{};
        storefrontNotice().clear();
    }

    int imports = 0;
    std::mutex tasksMutex;
    std::vector<std::thread> tasks;
};

}  // namespace qn::test
