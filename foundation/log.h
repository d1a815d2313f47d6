#pragma once
#include <string>

namespace qn {

// The program's log sink: callers compose a line and hand it over; the line is dropped.
void log(const std::string& line);

}  // namespace qn
