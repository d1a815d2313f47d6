#include "app/ui/messages.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/ui/first_run_checks.h"
#include "app/ui/test_support/headless_imgui.h"
#include "foundation/task_queue.h"

namespace qn::ui {
namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        while (!queuedMessages().empty()) answerFrontMessage(MessageAnswer::Cancel);
        runMainThreadTasks();
    }

    // The id of the popup open now, "" when none.
    static std::string openPopup() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.Size == 0 || g.OpenPopupStack[0].Window == nullptr) return {};
        return g.OpenPopupStack[0].Window->Name;
    }

    void frame() { imgui.frame([] { drawMessages(); }); }

    HeadlessImGui imgui;
};

TEST_F(Messages, SameTitleMessagesAreSeparatePopupsShownOneAfterTheOther) {
    showMessage("Launch failed", "first");
    showMessage("Launch failed", "second");
    ASSERT_EQ(queuedMessages().size(), 2u);
    const std::string firstId = messagePopupId(queuedMessages()[0]);
    const std::string secondId = messagePopupId(queuedMessages()[1]);
    EXPECT_NE(firstId, secondId);
    EXPECT_EQ(firstId.rfind("Launch failed##msg", 0), 0u);

    frame();
    frame();
    EXPECT_EQ(openPopup(), firstId);
    EXPECT_TRUE(queuedMessages()[0].opened);
    EXPECT_FALSE(queuedMessages()[1].opened);

    imgui.pressKey(ImGuiKey_Escape);  // Escape on an ordinary message is "OK"
    frame();
    ASSERT_EQ(queuedMessages().size(), 1u);
    EXPECT_EQ(queuedMessages()[0].body, "second");
    frame();
    frame();
    EXPECT_EQ(openPopup(), secondId);
}

TEST_F(Messages, EscapeOnAConfirmationCancelsAndTheActionNeverRuns) {
    bool ran = false;
    showAction("Remove?", "Remove the game?", "Remove", [&] { ran = true; }, true);
    frame();
    frame();
    imgui.pressKey(ImGuiKey_Escape);
    frame();
    EXPECT_TRUE(queuedMessages().empty());
    runMainThreadTasks();
    EXPECT_FALSE(ran);
}

TEST_F(Messages, TheActionRunsOnTheNextTurnOfTheTaskQueueAfterItsMessageHasGone) {
    int runs = 0;
    showAction("Clear?", "Clear all games?", "Clear", [&] { ++runs; }, false);
    showMessage("Next", "waits behind");
    answerFrontMessage(MessageAnswer::Action);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(queuedMessages().size(), 1u);
    EXPECT_EQ(queuedMessages()[0].title, "Next");
    runMainThreadTasks();
    EXPECT_EQ(runs, 1);
    runMainThreadTasks();
    EXPECT_EQ(runs, 1);
}

TEST_F(Messages, CopyPutsTitleEmptyLineAndBodyOnTheClipboardAndKeepsTheMessage) {
    showMessage("Scan finished", "3 added\n1 removed");
    answerFrontMessage(MessageAnswer::Copy);
    EXPECT_STREQ(ImGui::GetClipboardText(), "Scan finished\n\n3 added\n1 removed");
    EXPECT_EQ(queuedMessages().size(), 1u);
}

// "Set up uinput" where no browser may open: the commands, with Copy, and the page as a second way.
TEST_F(Messages, TheUinputSetupShowsTheCommandsWithCopyAndThePageAsASecondChoice) {
    input::showUinputSetup();
    ASSERT_EQ(queuedMessages().size(), 1u);
    const Message& message = queuedMessages().front();
    EXPECT_EQ(message.title, "Set up uinput");
    for (const char* line : {"sudo modprobe uinput", "/etc/udev/rules.d/", "sudo usermod -aG input $USER"}) {
        EXPECT_NE(message.body.find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(message.action) << "an ordinary message: OK and Copy";
    EXPECT_EQ(message.otherLabel, "Open the Kernel's Page");
    frame();
    frame();
    answerFrontMessage(MessageAnswer::Copy);
    EXPECT_NE(std::string(ImGui::GetClipboardText()).find("sudo modprobe uinput"), std::string::npos);
    EXPECT_EQ(queuedMessages().size(), 1u);
}

// A button of a message that opens something (a page, a log) where nothing on this computer can:
// the message on screen says so at once, with the address to copy; a message of its own would wait
// behind it until it is closed. With nothing on screen, the message is one of its own.
TEST_F(Messages, WhatAMessagesButtonCouldNotOpenIsToldInThatMessageWithTheAddressToCopy) {
    EXPECT_FALSE(tellInOpenMessage("No web browser opened the page.", "https://example.org/a"))
        << "no message is on screen";
    showMessageWithButton("Set up uinput", "the commands", "Open the Kernel's Page", [] {});
    EXPECT_FALSE(tellInOpenMessage("No web browser opened the page.", "https://example.org/a"))
        << "queued, but not on screen yet";
    frame();
    ASSERT_TRUE(tellInOpenMessage("No web browser opened the page.", "https://example.org/a"));
    frame();
    ASSERT_EQ(queuedMessages().size(), 1u);
    const Message& told = queuedMessages().front();
    EXPECT_EQ(told.body, "the commands\n\nNo web browser opened the page.");
    EXPECT_EQ(told.target, "https://example.org/a");
    imgui.pressKey(ImGuiKey_Space);  // the focused "Copy" beside the address
    frame();
    EXPECT_STREQ(ImGui::GetClipboardText(), "https://example.org/a");
    EXPECT_EQ(queuedMessages().size(), 1u) << "Copy leaves the message open";

    answerFrontMessage(MessageAnswer::Ok);
    showMessageWithTarget("Open Data Folder", "No file manager opened the folder. It is at:", "/data/Quarn");
    ASSERT_EQ(queuedMessages().size(), 1u);
    EXPECT_EQ(queuedMessages().front().body, "No file manager opened the folder. It is at:");
    EXPECT_EQ(queuedMessages().front().target, "/data/Quarn");
}

TEST_F(Messages, AMessageQueuedWhileAnotherIsOpenWaitsForIt) {
    showHelp("Help", "wide help");
    frame();
    showMessage("Later", "queued while the help is open");
    frame();
    ASSERT_EQ(queuedMessages().size(), 2u);
    EXPECT_TRUE(queuedMessages()[0].help);
    EXPECT_FALSE(queuedMessages()[1].opened);
    imgui.pressKey(ImGuiKey_Escape);
    frame();
    ASSERT_EQ(queuedMessages().size(), 1u);
    EXPECT_EQ(queuedMessages()[0].title, "Later");
}

TEST_F(Messages, APopupClosedFromElsewhereIsDroppedWithoutItsAction) {
    bool ran = false;
    showAction("Sure?", "body", "Yes", [&] { ran = true; }, false);
    frame();
    frame();
    ImGui::GetCurrentContext()->OpenPopupStack.clear();  // something else closed every popup
    frame();
    EXPECT_TRUE(queuedMessages().empty());
    runMainThreadTasks();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qn::ui
