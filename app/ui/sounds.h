#pragma once
// Short interface sounds raised by id from any interface code, the user's choices about them, and
// the "Sound Effects" window. UI thread only.
#include <string>

#include "foundation/contracts.h"

namespace qn::sounds {

// Events 0-2 are minor, 3-8 major: a major sound silences minor ones for a moment.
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

// The event's display name ("Game Navigation") and description; "" for an id that is no event.
const char* eventDisplayName(int event);
const char* eventDescription(int event);

// The master switch ("UISounds.Enabled").
bool isEnabled();
void setEnabled(bool enabled);
// Reads "UISounds.Volume", "UISounds.Retro", "UISounds.Off" and "UISounds.Custom" once per run.
void loadSettings();
double volume();
void setVolume(double volume);
bool retro();
void setRetro(bool retro);
bool isEventOn(int event);
void setEventOn(int event, bool on);
// The event's custom WAV copy; "" when it has none.
std::string customPath(int event);
// Makes a copy of the chosen WAV file the event's sound; false with the message to show.
bool importCustom(int event, const std::string& chosenPath, std::string& why);
// Back to the built-in sound; the copy Quarn made is deleted.
void resetCustom(int event);
void saveCustom();

// Raises an event: plays its sound unless the rate limits, the switches or streaming keep it quiet.
void play(Event event);
// Remembers one event to raise at the end of the frame, unless a major event passes first.
void queueDeferred(Event event);
// Once per frame, after the overlay pass.
void playDeferred();
// Plays the event's current sound at once, for the settings window.
void preview(int event);
// Brings the playable sounds up to date after a change of volume, style or custom sound.
void rebuildBuffers();

// The "Sound Effects" window: opened from the Settings menu, drawn by the overlay pass.
void openSettingsPage();
void drawSettingsPage() QN_REQUIRES(uiThread);
// The window's open flag (its close button clears it) and the message of the last import.
bool& settingsPageOpen();
std::string& lastImportError();

}  // namespace qn::sounds
