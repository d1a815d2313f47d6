/*
 * Collects the self-test's outcome in one process-wide record that the functions here reach
 * through report(). startReport replaces that record, the checks append a line and raise a
 * counter, and finishReport writes the totals from the counters, so it has to come after the last
 * check.
 */
#include "selftest/report.h"

namespace qn::selftest {

Report& report() {
    static Report theReport;
    return theReport;
}

void startReport() {
    report() = Report{kReportHeader, 0, 0};
}

void check(bool passed, const std::string& name, const std::string& detail) {
    Report& r = report();
    r.text += passed ? "PASS  " : "FAIL  ";
    r.text += name;
    if (!passed && !detail.empty()) r.text += "   (" + detail + ")";
    r.text += "\n";
    ++(passed ? r.passed : r.failed);
}

void checkEqual(const std::string& actual, const std::string& expected, const std::string& name) {
    check(actual == expected, name, "got \"" + actual + "\", want \"" + expected + "\"");
}

void recordHostChecks(const HostChecks& runHostChecks) {
    std::vector<std::string> failures;
    // The names come back through `failures`, the total as the result: 10 run with 2 names gives
    // two FAIL lines and passedHere = 8.
    const int32_t count = runHostChecks(failures);
    for (const std::string& name : failures) check(false, name, "");
    const int32_t passedHere = count - static_cast<int32_t>(failures.size());
    Report& r = report();
    if (passedHere > 0) r.passed += passedHere;
    // A summary, not a check of its own: it stands for the host checks that passed.
    r.text += "PASS  " + std::to_string(passedHere) + " of " + std::to_string(count) +
              " streaming host checks (seats, relay framing)\n";
}

void finishReport() {
    Report& r = report();
    r.text += "\n" + std::to_string(r.passed) + " passed, " + std::to_string(r.failed) + " failed\n";
}

}  // namespace qn::selftest
