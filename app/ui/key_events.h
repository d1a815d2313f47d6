#pragma once
// Keyboard events on their way from the window to Dear ImGui. ImGui 1.86 knows a key only by its
// state at the start of a frame (io.KeysDown), so a key pressed and let go between two frames (a
// quick tap, or any press while a long frame runs) would never be seen down. The queue hands the
// events over in order, one state change per key and frame: every press is down for at least one
// frame, and typed text keeps its place among the keys. The keys of one frame share one state of
// the modifiers, and a modifier's own change ends its frame, so Ctrl+A is never an "a" typed
// without Ctrl, and the menu that letting go of Alt opens is open before the next key arrives.
//
// Key repeat runs on the time the keys were really held, not on the frames' time: ImGui 1.86 counts
// a key held for as long as the frames it was seen down took, so one long frame made a short press
// count as held and repeat. A release that has already come is handed over at once (a press whose
// release waits behind other keys is not held meanwhile), and a key still held is told to ImGui as
// held for as long as it really was. UI thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ImGuiIO;

namespace qn::ui {

struct KeyModifiers {
    bool shift = false, ctrl = false, alt = false, super = false;
    bool operator==(const KeyModifiers&) const = default;
};

struct KeyEvent {
    int key = -1;         // index into io.KeysDown; -1 for typed text
    bool down = false;
    KeyModifiers modifiers;  // as they were with this event
    std::string text;     // UTF-8 typed text (key -1 only)
    double time = 0.0;    // when the key went down or up, in seconds of the queue's clock; 0: when pushed
};

// The times the window system stamps on its key events, on the queue's steady clock. X11 stamps
// each key event with the server's time in milliseconds when the key went down or up; SDL stamps
// it only when the program reads it, which after a long frame is long after.
class KeyEventTimes {
public:
    // The server's stamp of the key event SDL is about to report, read when it came in (`arrived`,
    // seconds of the steady clock).
    void serverStamp(unsigned long serverMs, double arrived);
    // When the key event now reported happened; `arrived` when the server gave no stamp.
    double take(double arrived);

private:
    bool haveOffset_ = false;
    double offset_ = 0.0;          // steady seconds minus server seconds, the least seen
    bool stamped_ = false;
    double stampedAt_ = 0.0;
    unsigned long lastServerMs_ = 0;
    double serverSeconds_ = 0.0;   // the server's clock, unwrapped
};

class KeyEventQueue {
public:
    // The clock that times how long keys are held, in seconds; the steady clock unless a test
    // brings its own.
    explicit KeyEventQueue(std::function<double()> clock = {});

    void push(KeyEvent event);
    // Before the frame, after the backend's new frame (which sets io.DeltaTime): applies the waiting
    // events in order up to the first that changes a key already changed in this frame, that comes
    // with other modifiers, or that follows a modifier's change; releases already come then apply
    // too. Keys still held get their real held time.
    void apply(ImGuiIO& io);
    // The window lost the keyboard: what is still waiting never reaches ImGui.
    void clear() { pending_.clear(); }
    // What waits in `from` waits here from now on, after `typed` (text a frame of `from`'s was
    // given that nothing took): a window that runs frames of its own inside a frame of another (the
    // file picker) takes the keys typed with what opened it and after, which its frames would
    // otherwise never see, and which the other window would get once it closed.
    void takeOver(KeyEventQueue& from, const std::string& typed);
    bool empty() const { return pending_.empty(); }
    // Now, on the queue's clock.
    double now() const;
    // The window system's own times of its key events (see KeyEventTimes).
    KeyEventTimes& times() { return times_; }

private:
    std::deque<KeyEvent> pending_;
    std::function<double()> clock_;
    KeyEventTimes times_;
    std::vector<double> downSince_;  // per key: when it went down
    std::vector<bool> held_;         // per key: the queue put it down (and it is not up since)
    std::vector<double> reported_;   // per key: the held time ImGui was given last frame
};

// How many key events (presses and releases, not typed text) the queues of this process have taken
// from the window so far. The end-to-end tests wait for it to count the keys they tap, then for the
// frames that hand them to ImGui (presentFrame). UI thread only.
uint64_t keyEventsTaken();

// What to tell ImGui 1.86 a key's held time was before this frame (it adds the frame's time), so
// that it repeats the key this frame exactly when a repeat fell, in real time, after `before` and
// up to `held` (seconds held): ImGui looks for repeats between its told time and that plus the
// frame's time, which on a long frame spans repeats that never fell.
float imguiHeldTime(double before, double held, float frame, float delay, float rate);

// The steady clock the window's key events are timed on, in seconds.
double keyClockSeconds();

// The modifier keys' indexes in io.KeysDown (SDL scancodes): their changes end a frame.
bool isModifierKey(int key);

// Enter and keypad Enter act on the focused item as Space and the pad's A do: ImGui 1.86 gives
// them only to text fields. Call after the pads are fed and before ImGui::NewFrame.
void feedEnterAsActivate(ImGuiIO& io);

}  // namespace qn::ui
