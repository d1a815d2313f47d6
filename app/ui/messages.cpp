#include "app/ui/messages.h"

#include <algorithm>

#include "app/ui/imgui_compat.h"
#include "app/ui/nav_keys.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/task_queue.h"

namespace qn::ui {
namespace {

std::deque<Message> messages;
int32_t lastSequence = 0;

void queue(Message message) {
    QN_ASSERT(onUiThread(), "UI thread");
    message.opened = false;
    message.sequence = ++lastSequence;
    messages.push_back(std::move(message));
}

bool cancelKeyPressed() {
    return compat::isEscapePressed(true) || compat::isGamepadKeyPressed(compat::GamepadKey::FaceRight, true);
}

// Inside the message's body: PageUp and PageDown (Home and End) scroll it wherever the focus is,
// as the body is what one reads; in a help topic, whose only control is OK, the arrows (and the
// D-pad) scroll it too, by a few lines.
void scrollBodyByKeys(bool arrowsScroll) {
    if (!keysReachCurrentRoot() || ImGui::GetIO().WantTextInput) return;
    const float page = std::max(ImGui::GetWindowHeight() - ImGui::GetTextLineHeightWithSpacing(), 1.0f);
    const float lines = 3.0f * ImGui::GetTextLineHeightWithSpacing();
    float step = 0.0f;
    if (ImGui::IsKeyPressedMap(ImGuiKey_PageDown, true)) step = page;
    if (ImGui::IsKeyPressedMap(ImGuiKey_PageUp, true)) step = -page;
    if (ImGui::IsKeyPressedMap(ImGuiKey_End, false)) step = ImGui::GetScrollMaxY();
    if (ImGui::IsKeyPressedMap(ImGuiKey_Home, false)) step = -ImGui::GetScrollMaxY();
    const ImGuiDir move = navigationMoveAsked();
    if (step == 0.0f && arrowsScroll && move == ImGuiDir_Down) step = lines;
    if (step == 0.0f && arrowsScroll && move == ImGuiDir_Up) step = -lines;
    if (step == 0.0f) return;
    // The keys scroll the text rather than move the focus off the buttons.
    if (move == ImGuiDir_Up || move == ImGuiDir_Down) cancelNavigationMove();
    ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() + step, 0.0f, ImGui::GetScrollMaxY()));
}

}  // namespace

void showAction(const std::string& title, const std::string& body, const std::string& buttonLabel,
                std::function<void()> action, bool danger) {
    Message message;
    message.title = title;
    message.body = body;
    message.buttonLabel = buttonLabel;
    message.action = std::move(action);
    message.danger = danger;
    queue(std::move(message));
}

void showMessage(const std::string& title, const std::string& body) {
    Message message;
    message.title = title;
    message.body = body;
    queue(std::move(message));
}

void showMessageWithButton(const std::string& title, const std::string& body, const std::string& otherLabel,
                           std::function<void()> other) {
    Message message;
    message.title = title;
    message.body = body;
    message.otherLabel = otherLabel;
    message.other = std::move(other);
    queue(std::move(message));
}

void showMessageWithTarget(const std::string& title, const std::string& text, const std::string& target) {
    Message message;
    message.title = title;
    message.body = text;
    message.target = target;
    message.focusTarget = true;  // what the message is for
    queue(std::move(message));
}

bool tellInOpenMessage(const std::string& text, const std::string& target) {
    QN_ASSERT(onUiThread(), "UI thread");
    if (messages.empty() || !messages.front().opened) return false;
    Message& front = messages.front();
    front.body += "\n\n" + text;
    front.target = target;
    front.focusTarget = true;
    return true;
}

void showHelp(const std::string& title, const std::string& body) {
    Message message;
    message.title = title;
    message.body = body;
    message.help = true;
    queue(std::move(message));
}

const std::deque<Message>& queuedMessages() {
    return messages;
}

std::string messagePopupId(const Message& message) {
    return message.title + "##msg" + std::to_string(message.sequence);
}

void answerFrontMessage(MessageAnswer answer) {
    if (messages.empty()) return;
    Message& front = messages.front();
    switch (answer) {
    case MessageAnswer::Action:
        // Posted rather than run here: it runs next frame, after this popup has gone.
        if (front.action) postToMainThread(front.action);
        messages.pop_front();
        break;
    case MessageAnswer::Cancel:
    case MessageAnswer::Ok:
        messages.pop_front();
        break;
    case MessageAnswer::Copy:
        copyToClipboard(front.title + "\n\n" + front.body);
        break;
    }
}

void drawMessages() QN_REQUIRES(uiThread) {
    if (messages.empty()) return;
    Message& message = messages.front();
    const std::string id = messagePopupId(message);
    if (!message.opened) {
        // Shown again after something else closed it: once the modal that took its place is gone.
        if (message.closedByOther && ImGui::GetTopMostPopupModal() != nullptr) return;
        ImGui::OpenPopup(id.c_str());
        message.opened = true;
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float width = scale(message.help ? 640.0f : 460.0f);
    const float workHeight = viewport->WorkSize.y;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, workHeight * 0.85f));
    if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        // Closed by something other than its buttons (Dear ImGui closes a modal when a window under
        // it takes the focus, or another modal opens in its place): only its buttons and keys answer
        // a message, so it is shown again rather than lost unseen.
        message.opened = false;
        message.closedByOther = true;
        return;
    }

    const float wrapWidth = width - scale(40.0f);
    const float textHeight = ImGui::CalcTextSize(brokenAtSpaces(message.body, wrapWidth).c_str(), nullptr, false, wrapWidth).y;
    const float bodyHeight = std::min(scale(12.0f) + textHeight, workHeight * 0.65f);
    ImGui::BeginChild("body", ImVec2(0.0f, bodyHeight), false, 0);
    textWrapped(message.body);
    scrollBodyByKeys(message.help);
    ImGui::EndChild();
    if (!message.target.empty()) {
        wrappedTextWithCopy(message.target, "Copy##target");
        if (message.focusTarget) {
            restoreNavFocus();
            message.focusTarget = false;
        }
    }
    ImGui::Separator();

    bool answered = false;
    MessageAnswer answer = MessageAnswer::Ok;
    if (message.action) {
        const ImVec2 actionSize(scale(140.0f), 0.0f);
        bool pressed = message.danger ? dangerButton(message.buttonLabel.c_str(), actionSize)
                                      : accentButton(message.buttonLabel.c_str(), actionSize);
        if (pressed) {
            answered = true;
            answer = MessageAnswer::Action;
        }
        ImGui::SameLine();
        if ((ImGui::Button("Cancel", ImVec2(scale(110.0f), 0.0f)) || cancelKeyPressed()) && !answered) {
            answered = true;
            answer = MessageAnswer::Cancel;
        }
    } else {
        const bool appearing = ImGui::IsWindowAppearing();
        if (ImGui::Button("OK", ImVec2(scale(110.0f), 0.0f)) || cancelKeyPressed()) {
            answered = true;
            answer = MessageAnswer::Ok;
        }
        // "OK" takes the focus, so Enter, Space and A press it (ImGui 1.86 gives keyboard focus
        // only to text fields and sliders).
        if (appearing) restoreNavFocus();
        if (!message.help) {
            ImGui::SameLine();
            if (ImGui::Button("Copy")) answerFrontMessage(MessageAnswer::Copy);
            if (message.other) {
                ImGui::SameLine();
                if (ImGui::Button(message.otherLabel.c_str())) postToMainThread(message.other);
            }
        }
    }
    if (answered) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (answered) answerFrontMessage(answer);
}

}  // namespace qn::ui
