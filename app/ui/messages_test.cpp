#include "app/ui/messages.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/ui/first_run_checks.h"
#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/widgets.h"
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

// Dear ImGui closes a modal window when a window under it takes the focus, or when another modal
// opens in its place. A message closed so was dropped unseen (a failed Play's box, found by a
// keyboard focus moved behind it as it came up). Nothing under a message takes the focus while it
// shows; one that is closed all the same is shown again once nothing modal is in its place, and
// only its own buttons and keys answer it.
TEST_F(Messages, OnlyItsButtonsAnswerAMessageWhateverClosesItsWindow) {
    bool focusAsked = false;
    bool focusTaken = false;
    bool otherModal = false;
    const auto draw = [&] {
        ImGui::Begin("Library");
        ImGui::Button("Cover");
        if (focusAsked) focusTaken = restoreNavFocus();
        ImGui::End();
        if (otherModal) {
            ImGui::OpenPopup("Rename");
            if (ImGui::BeginPopupModal("Rename")) ImGui::EndPopup();
        }
        drawMessages();
    };
    showMessage("Launch failed", "Fail fast GB quit at once (exit 3)");
    const std::string id = messagePopupId(queuedMessages().front());
    imgui.frame(draw);
    imgui.frame(draw);
    ASSERT_EQ(openPopup(), id);

    // The library asks for the focus under it: not given, the message stays.
    focusAsked = true;
    for (int i = 0; i < 3; ++i) imgui.frame(draw);
    EXPECT_FALSE(focusTaken);
    EXPECT_EQ(openPopup(), id);

    // Closed by a focus given under it all the same: shown again in the next frames.
    focusAsked = false;
    imgui.frame([&] {
        ImGui::Begin("Library");
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
        ImGui::End();
        drawMessages();
    });
    ASSERT_EQ(queuedMessages().size(), 1u);
    imgui.frame(draw);
    imgui.frame(draw);
    EXPECT_EQ(openPopup(), id);

    // Another modal opened in its place every frame: the message waits behind it, and shows once
    // it has gone.
    otherModal = true;
    for (int i = 0; i < 4; ++i) imgui.frame(draw);
    EXPECT_EQ(openPopup().rfind("Rename", 0), 0u) << openPopup();
    ASSERT_EQ(queuedMessages().size(), 1u);
    otherModal = false;
    imgui.frame(draw);
    imgui.frame(draw);
    imgui.frame(draw);
    EXPECT_EQ(openPopup(), id);

    // Its own key answers it; then the focus goes where the library asks.
    imgui.pressKey(ImGuiKey_Escape);
    imgui.frame(draw);
    EXPECT_TRUE(queuedMessages().empty());
    focusAsked = true;
    imgui.frame(draw);
    EXPECT_TRUE(focusTaken);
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

TEST_F(Messages, AConfirmationClosedFromElsewhereIsShownAgainAndOnlyItsButtonRunsTheAction) {
    bool ran = false;
    showAction("Sure?", "body", "Yes", [&] { ran = true; }, false);
    frame();
    frame();
    ImGui::GetCurrentContext()->OpenPopupStack.clear();  // something else closed every popup
    frame();
    frame();
    ASSERT_EQ(queuedMessages().size(), 1u);
    EXPECT_EQ(openPopup(), messagePopupId(queuedMessages().front()));
    runMainThreadTasks();
    EXPECT_FALSE(ran);
    answerFrontMessage(MessageAnswer::Action);
    runMainThreadTasks();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qn::ui
