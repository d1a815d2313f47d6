#pragma once
// The self-test's report: one line per check in the order the checks run, the streaming host's
// summary line and the totals. Lines end with LF. A process runs the self-test once, on its main
// thread, so the report of that run is one record of the process.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qn::selftest {

struct Report {
    std::string text;  // what "selftest.txt" receives
    int32_t passed = 0;
    int32_t failed = 0;
};

inline constexpr const char* kReportHeader = "Quarn for Linux self-test\n\n";

// The report of this process's run.
Report& report();

// Starts the report afresh: the header and both counters at zero.
void startReport();

// Adds "PASS  name" or "FAIL  name", on failure followed by "   (detail)" unless the detail is
// empty, and counts the check.
void check(bool passed, const std::string& name, const std::string& detail);
// A check that the two texts are the same bytes; a failure shows got "actual", want "expected".
void checkEqual(const std::string& actual, const std::string& expected, const std::string& name);

// The streaming host's checks: the function runs them, appends the name of each one that failed
// and returns how many it ran. Each failure becomes a FAIL line of its own; the others are
// counted as passed under one summary line, "PASS  n of total streaming host checks ...".
using HostChecks = std::function<int32_t(std::vector<std::string>& failures)>;
void recordHostChecks(const HostChecks& runHostChecks);

// Ends the report with an empty line and "<passed> passed, <failed> failed".
void finishReport();

}  // namespace qn::selftest
