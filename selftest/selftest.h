#pragma once

namespace qn::selftest {

// Runs every self-test group, writes "selftest.txt" to the data folder and prints the report.
// Returns the number of failed checks.
int run();

}  // namespace qn::selftest
