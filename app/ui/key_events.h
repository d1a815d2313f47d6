#pragma once
// Keyboard events on their way from the window to Dear ImGui. ImGui 1.86 knows a key only by its
// state at the start of a frame (io.KeysDown), so a key pressed and let go between two frames (a
// quick tap, or any press while a long frame runs) would never be seen down. The queue hands the
// events over in order, one state change per key and frame: every press is down for at least one
// frame, and typed text keeps its place among the keys. UI thread only.
#include <deque>
#include <string>

struct ImGuiIO;

namespace qn::ui {

struct KeyModifiers {
    bool shift = false, ctrl = false, alt = false, super = false;
};

struct KeyEvent {
    int key = -1;         // index into io.KeysDown; -1 for typed text
    bool down = false;
    KeyModifiers modifiers;  // as they were with this event
    std::string text;     // UTF-8 typed text (key -1 only)
};

class KeyEventQueue {
public:
    void push(KeyEvent event);
    // Before the frame: applies the waiting events in order up to the first that would change a
    // key already changed in this frame; that one and the rest wait for the next frame.
    void apply(ImGuiIO& io);
    // The window lost the keyboard: what is still waiting never reaches ImGui.
    void clear() { pending_.clear(); }
    bool empty() const { return pending_.empty(); }

private:
    std::deque<KeyEvent> pending_;
};

// Enter and keypad Enter act on the focused item as Space and the pad's A do: ImGui 1.86 gives
// them only to text fields. Call after the pads are fed and before ImGui::NewFrame.
void feedEnterAsActivate(ImGuiIO& io);

}  // namespace qn::ui
