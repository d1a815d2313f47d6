/*
 * Tests what the program needs from the computer it runs on and records one report line per check.
 * The unzip check does real work: it makes a folder, lets unzipProbe() write, unpack and compare a
 * small archive there, and removes the folder again. A problem travels back as text, and empty
 * text means success.
 */
#include "selftest/own_checks.h"

#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/system_checks.h"
#include "romm/download_rules.h"
#include "selftest/fixtures.h"
#include "selftest/report.h"

namespace qn::selftest {
namespace {

// Why the probe archive did not come out whole; empty when it did.
std::string unzipProbe(const std::string& folder) {
    const std::string archive = joinPath(folder, "probe.zip");
    const std::string unpacked = joinPath(folder, "unpacked");
    if (!writeFileAtomic(archive, std::string(fixtures::unzipProbeArchive())) || !platform::makeDirectory(unpacked)) {
        return "could not write in " + folder + ": " + platform::lastFileError();
    }
    platform::ExtractLimits limits;
    limits.maxEntries = romm::kMaxArchiveEntries;
    const platform::ExtractResult result = platform::extractArchive(archive, unpacked, limits);
    if (!result.ok) return result.reason;
    std::string contents;
    if (!readFile(joinPath(unpacked, std::string(fixtures::kUnzipProbeFileName)), contents) ||
        contents != fixtures::unzipProbeContents()) {
        return "the unpacked file differs from the one packed";
    }
    return {};
}

}  // namespace

void checkDataFolder(const std::string& folder) {
    // A folder that is already there counts even if creating it reports failure.
    const bool exists = createDirectories(folder) || dirExists(folder);
    // An existing folder this user may not write to is no place for the library either.
    check(exists && platform::mayCreateFilesIn(folder), "data folder is writable", folder);
}

void checkWebView() { check(platform::webViewInstalled(), "WebKitGTK is installed for store sign-in", ""); }

void checkUnzip(const std::string& tempRoot) {
    // The fresh id keeps runs that share a temporary folder out of each other's way.
    const std::string folder = joinPath(tempRoot, "quarn-selftest-" + newGuid());
    std::string problem;
    if (!platform::makeDirectory(folder)) {
        problem = "could not make " + folder + ": " + platform::lastFileError();
    } else {
        problem = unzipProbe(folder);
        // Runs whatever the probe reported, so a failed unpacking leaves no files either.
        removeTree(folder);
    }
    // The reason goes to the log only; the report line carries no detail.
    if (!problem.empty()) log("Self-test: the probe archive was not unpacked: " + problem);
    check(problem.empty(), "ROMM unzips are available", "");
}

}  // namespace qn::selftest
