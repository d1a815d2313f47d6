#pragma once
// Record identifiers and time stamps.
#include <cstdint>
#include <optional>
#include <string>

namespace qn {

// 36-character upper-case GUID text, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
std::string newGuid();
// Wall-clock seconds since 1970 UTC (follows changes of the computer's clock).
double nowSeconds();
// Milliseconds of the steady (monotonic) clock: for time-outs and intervals, never for dates.
int64_t steadyMilliseconds();
// The same clock in microseconds, for pacing.
int64_t steadyMicroseconds();
// "%Y-%m-%dT%H:%M:%SZ", seconds truncated toward zero.
std::string formatIsoTime(double seconds);
std::optional<double> parseIsoTime(const std::string& text);

}  // namespace qn
