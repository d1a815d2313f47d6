#pragma once
// Play: what the library screen does when the user plays a tile.
#include <string>

namespace qn {

// UI thread. Starts the game, or for a RomM-only game the download that starts it afterwards.
// A refusal, or an emulator that quits at once, is shown in a message; a started game plays the
// "launch" sound. Both come through the UI-thread task queue once the start is settled. Nothing
// happens for an id that is not in the library.
void playGame(const std::string& gameId);

// "Open log" of a failed start, UI thread: the log in the program that opens such files; where
// none does, the file shown in the file manager, else its folder opened; where nothing opens even
// that, the message on screen (whose button it is) says where the file is, with a Copy button.
// Never nothing.
void openLog(const std::string& path);

}  // namespace qn
