#pragma once
// What the RomM client asks of the layers above it: the library screen's RomM sync job and its
// Play, and the UI thread's task queue and message boxes. Start-up installs the real ones before
// any RomM job can run; until then (and in tests that install none) a task or message has nowhere
// to go and is written to the log instead.
#include <functional>
#include <string>

namespace qn::romm {

struct LibraryActions {
    // Starts a RomM sync as a library job and returns at once.
    std::function<void()> runRommSync;
    // UI thread: the library's Play of the game.
    std::function<void(const std::string& gameId)> playGame;
    // Any thread: runs the task on the UI thread at the start of the next frame.
    std::function<void(std::function<void()> task)> postToMainThread;
    // UI thread: queues an information message box.
    std::function<void(const std::string& title, const std::string& body)> showMessage;
};

void setLibraryActions(LibraryActions actions);
// A copy, safe to call from any thread.
LibraryActions libraryActions();

// Any thread: shows the message box from the UI thread.
void postMessage(const std::string& title, const std::string& body);

}  // namespace qn::romm
