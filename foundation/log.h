#pragma once
// The program's log: callers compose a line and hand it over; it goes to standard error and to
// "quarn.log" in the data folder, which never grows past 1 MiB (the previous file is kept as
// "quarn.log.1"). Secrets and the queries of web addresses never reach either.
#include <cstdint>
#include <string>

namespace qn {

// Any thread. The line is written with the time in front; a failing write loses only that line.
void log(const std::string& line);

// From now on the log writes "***" wherever the secret would appear. The credential store
// hands every secret it reads or writes to this.
void hideInLog(const std::string& secret);

// The line as the log writes it: web addresses without their user and password, query and
// fragment, every hidden secret masked.
std::string logSafeText(const std::string& line);

// The log's file: "quarn.log" in the data folder.
std::string logFilePath();

// Appends the bytes to the file. A file that would grow past the limit is first moved to
// path + ".1" (replacing the one there), so a file and its previous one stay bounded. False
// when the file cannot be written.
bool appendToRotatingFile(const std::string& path, const std::string& bytes, uint64_t limit);

inline constexpr uint64_t kLogFileLimit = 1024 * 1024;

}  // namespace qn
