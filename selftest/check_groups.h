#pragma once
// The self-test's eight groups of checks. Each calls the system's own functions with fixed inputs
// and records every outcome in the report, in a fixed order under fixed names.
#include <string_view>

#include "selftest/fixtures.h"

namespace qn::selftest {

// Natural and sequel order, path functions, Base64 and URL encoding (18 checks).
void testSortingAndPaths();
// The RetroAchievements summary parser on the sample answer (8 checks); when the answer does not
// parse, only that first check is recorded.
void testAchievements(std::string_view sample = fixtures::achievementsSample());
// Search queries, disc numbers and title keys (7 checks).
void testTitles();
// Sidecar files, the launch file of a folder game and the PARAM.SFO reader (3 checks).
void testScanner();
// Launch templates and argument splitting (4 checks).
void testLaunchTemplates();
// The built-in emulator catalog and storefront game paths (4 checks).
void testCatalog();
// A round trip of a probe secret through the system keyring, then its removal (2 checks).
void testCredentials();
// Pairing local file names with a RomM server's files (4 checks).
void testRommMatching();

}  // namespace qn::selftest
