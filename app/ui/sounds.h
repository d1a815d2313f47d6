#pragma once
// Short interface sounds raised by id from any interface code, and the "Sound Effects" window.

namespace qn::sounds {

enum class Event : int {
    Move = 0,
    GameMove = 1,
    Edge = 2,
    Platform = 3,
    Switch = 4,
    Select = 5,
    Settings = 6,
    Launch = 7,
    Back = 8,
};

// UI thread: raises the event.
void play(Event event);
// Once per frame, after the overlay pass: raises the event deferred during the frame.
void playDeferred();
// Opens the "Sound Effects" window.
void openSettingsPage();
// Overlay pass, once per frame: the window while it is open.
void drawSettingsPage();

}  // namespace qn::sounds
