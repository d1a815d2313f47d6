/*
 * Runs the check groups one after another in this process, all adding to the same report, then
 * saves the report and prints it. Settings and catalog are loaded before the first check, and the
 * text is complete only after finishReport, so saving and printing come last.
 */
#include "selftest/selftest.h"

#include <cstdio>

#include "emulators/catalog.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "selftest/check_groups.h"
#include "selftest/own_checks.h"
#include "selftest/report.h"
#include "streaming/host/host.h"

namespace qn::selftest {

int run() {
    // The functions under test see what a normal start gives them: the user's settings and the catalog.
    Settings::instance().load();
    catalog::load(catalog::entries());

    startReport();
    testSortingAndPaths();
    testAchievements();
    testTitles();
    testScanner();
    testLaunchTemplates();
    testCatalog();
    testCredentials();
    testRommMatching();
    recordHostChecks(host::runSelfTests);
    checkDataFolder(dataFolder());
    checkWebView();
    checkUnzip(tempDirectory());
    finishReport();

    const std::string path = joinPath(dataFolder(), "selftest.txt");
    std::string why;
    // consoleText takes an empty reason for success, so a failed write always needs some text
    // here.
    if (!writeFileAtomic(path, report().text, why) && why.empty()) why = "the file could not be written";
    std::fputs(consoleText(report().text, path, why).c_str(), stdout);
    std::fflush(stdout);
    // A report that could not be saved is only mentioned in the output; the result counts failed
    // checks alone.
    return report().failed;
}

std::string consoleText(const std::string& reportText, const std::string& path, const std::string& saveError) {
    const std::string saved =
        saveError.empty() ? "Report saved to " + path : "Could not save the report to " + path + ": " + saveError;
    return "\n" + reportText + saved + "\n";
}

}  // namespace qn::selftest
