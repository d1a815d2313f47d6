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
// held for as long as it really was.
//
// The pointer's buttons and wheel go through the same queue, in their place among the keys: a
// click that came after typed keys waits for them, so what was typed before it goes where the
// focus was then, however slow the frames. A frame never holds both a key or typed text and a
// button's change (ImGui reads the click and the text of one frame in an order of its own), and
// what follows a button's change, a move of the pointer too, waits for the next frame, so the
// click is read where it was made. UI thread only.
#include <cstddef>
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

// What a pointer's event changed; none for a key or typed text.
enum class PointerChange : uint8_t { none, moved, button, wheel };

struct KeyEvent {
    int key = -1;         // index into io.KeysDown; -1 for typed text and the pointer
    bool down = false;    // a key's or a button's
    KeyModifiers modifiers;  // as they were with this event
    std::string text;     // UTF-8 typed text (key -1 only)
    double time = 0.0;    // when the key went down or up, in seconds of the queue's clock; 0: when pushed
    PointerChange pointer = PointerChange::none;
    int button = 0;                      // 0 left, 1 right, 2 middle (a button's change)
    float x = 0.0f, y = 0.0f;            // where the pointer was, in the window
    float wheelX = 0.0f, wheelY = 0.0f;  // the wheel's notches (positive right and away from the user)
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

    // A move of the pointer waits only behind a button's change or the wheel (where it matters
    // which came first); with none of them waiting, ImGui reads the pointer where it is now.
    void push(KeyEvent event);
    // Before the frame, after the backend's new frame (which sets io.DeltaTime and reads the mouse):
    // applies the waiting events in order up to the first that changes a key or a button already
    // changed in this frame, that comes with other modifiers, that follows a modifier's change, or
    // that is a button's change after keys or text (or keys, text, a move or the wheel after a
    // button's change); key releases already come then apply too. Keys still held get their real
    // held time. While pointer events wait, or one was applied, ImGui's buttons and pointer are the
    // queue's; else they are as the backend read them.
    void apply(ImGuiIO& io);
    // A frame that takes none of what waits (the first frame of a window run inside another's):
    // ImGui's buttons and pointer are held as the queue had them while pointer events wait.
    void hold(ImGuiIO& io);
    // The window lost the keyboard: the keys and text still waiting never reach ImGui; the
    // pointer's events still do.
    void clear();
    ~KeyEventQueue();
    KeyEventQueue(const KeyEventQueue&) = delete;
    KeyEventQueue& operator=(const KeyEventQueue&) = delete;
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
    // ImGui's buttons and pointer after a frame's events: the queue's own while its pointer events
    // lag behind (or one was applied this frame), else taken from the backend's reading.
    void tellPointer(ImGuiIO& io, bool appliedThisFrame, bool pointerWaiting);

    std::deque<KeyEvent> pending_;
    size_t pointerWaiting_ = 0;      // the pointer's events among pending_
    bool buttonsDown_[3] = {false, false, false};
    bool pointerKnown_ = false;      // pointerX_/Y_ hold where an applied event was
    float pointerX_ = 0.0f, pointerY_ = 0.0f;
    std::function<double()> clock_;
    KeyEventTimes times_;
    std::vector<double> downSince_;  // per key: when it went down
    std::vector<bool> held_;         // per key: the queue put it down (and it is not up since)
    std::vector<double> reported_;   // per key: the held time ImGui was given last frame
};

// How many key events (presses and releases, not typed text) the queues of this process have handed
// to ImGui so far (or dropped: the window lost the keyboard, or closed before they came to a frame).
// The end-to-end tests wait for it to count the keys they tap, then for the frames that show what
// they did (presentFrame). UI thread only.
uint64_t keyEventsTaken();
// The same of the mouse buttons' presses and releases and the wheel's turns.
uint64_t pointerEventsTaken();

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
