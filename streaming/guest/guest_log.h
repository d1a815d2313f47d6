#pragma once
// The guest's own log, "quarn-guest.log" in the data folder. It is written only when the guest's
// entry asks for it; otherwise every line is dropped. Lines never carry addresses with ids, request
// bodies or anything secret.
#include <string>

#include "platform/thread_priority.h"

namespace qn::guest {

// Fixes where lines go, once at start: the log file when writeLog is set, nowhere otherwise.
void startLog(bool writeLog);
// Appends "YYYY-MM-DD HH:MM:SS " (local time), the text and a line end. Any thread.
void log(const std::string& text);
std::string logPath();  // empty while lines are dropped
// Raises the calling picture or sound thread (platform/thread_priority.h); the log says how, once.
void raiseStreamThread(platform::ThreadWork work);

}  // namespace qn::guest
