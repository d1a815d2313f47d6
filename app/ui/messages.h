#pragma once
// Modal message boxes (information, help and confirmation with an action button), queued by UI
// code and shown one at a time, oldest first, by the frame's overlay pass. UI thread only: a worker
// that wants a message posts a task that calls a show function.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "foundation/contracts.h"

namespace qn::ui {

struct Message {
    std::string title;  // popup title; also the visible part of the popup id
    std::string body;
    bool help = false;  // wider popup with only "OK"
    std::string buttonLabel;        // action button label; empty without an action
    std::function<void()> action;   // runs on the UI thread after the action button is pressed
    bool danger = false;            // red action button instead of the accent colour
    std::string otherLabel;         // ordinary messages: a button beside "Copy", "" for none
    std::function<void()> other;    // what it does; the message stays
    std::string target;             // an address or path on a line of its own below the body, with a
                                    // "Copy" button of its own; "" for none
    bool focusTarget = false;       // that "Copy" takes the focus on the next frame
    bool opened = false;            // the popup has been opened
    bool closedByOther = false;     // something other than its buttons closed the popup once
    int32_t sequence = 0;           // numbering from 1 at queueing time
};

void showAction(const std::string& title, const std::string& body, const std::string& buttonLabel,
                std::function<void()> action, bool danger);
void showMessage(const std::string& title, const std::string& body);
// An ordinary message with one more button beside "Copy", for a second way out (such as opening a
// web page); pressing it leaves the message open.
void showMessageWithButton(const std::string& title, const std::string& body, const std::string& otherLabel,
                           std::function<void()> other);
void showHelp(const std::string& title, const std::string& body);
// An ordinary message that shows an address or path to copy (one nothing on this computer could
// open, say): the text, then the address on a line of its own with a "Copy" button for it alone,
// which has the focus.
void showMessageWithTarget(const std::string& title, const std::string& text, const std::string& target);
// The same told in the message on screen, whose button was what failed: a message queued behind it
// would not show until it is closed. The text goes below its body, the address under it, and its
// "Copy" takes the focus. False when no message is on screen.
bool tellInOpenMessage(const std::string& text, const std::string& target);

// Overlay pass, once per frame: draws and handles the oldest queued message.
void drawMessages() QN_REQUIRES(uiThread);

// The queue, oldest first.
const std::deque<Message>& queuedMessages();

// title + "##msg" + sequence: two messages with one title are still two popups.
std::string messagePopupId(const Message& message);

// What the front message's buttons and keys do to the queue, apart from drawing.
enum class MessageAnswer {
    Action,  // the action is posted to the UI-thread queue (it runs next frame) and the message goes
    Cancel,  // the message goes; its action never runs
    Ok,      // the message goes
    Copy,    // title, an empty line and the body go to the clipboard; the message stays
};
void answerFrontMessage(MessageAnswer answer);

}  // namespace qn::ui
