#pragma once
// Connections to the window system are opened from several threads at once (the streaming host's
// screen capture and players' input beside the main window). Some of what every connection's
// set-up reads is shared by the whole process and must be settled before any thread starts.
namespace qn::platform {

// Call at the start of main, before any thread starts. Changes nothing the program connects to.
void prepareWindowSystemForThreads();

}  // namespace qn::platform
