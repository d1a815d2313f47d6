#include "library/scan/scanner.h"

#include <stdexcept>

#include "foundation/log.h"
#include "library/model/store.h"
#include "library/scan/scan_cancel.h"
#include "library/scan/scan_pass.h"

namespace qn::scanner {

ScanResult scan() {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    ScanResult result;
    PassFacts facts;
    std::string why;
    bool saved = false;
    try {
        saved = store.batch([&]() QN_REQUIRES(store.mutex) { scanPass(store, result, &facts); }, why);
    } catch (const ScanCancelled&) {
        // The batch was rolled back: the library is as it was before the scan.
        log("Scan cancelled: nothing of it was kept");
        ScanResult cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    if (!saved) {
        // The store rolled the whole pass back: counts of changes that were not kept would mislead.
        if (store.damage()) {
            throw std::runtime_error("The scan changed nothing: " + damagedLibraryRefusal() + ".");
        }
        // Why it could not be saved (a full drive) is what the user can mend.
        throw std::runtime_error("The library could not be saved, so the scan changed nothing: " + why + ".");
    }
    log("Scan result: added=" + std::to_string(result.added) + " reassigned=" + std::to_string(result.updated) +
        " removedMissing=" + std::to_string(result.removedMissing) +
        " removedNested=" + std::to_string(result.removedNested));
    log("Scan answers: remembered=" + std::to_string(facts.answersRemembered) +
        " workedOut=" + std::to_string(facts.answersWorkedOut));
    return result;
}

std::vector<std::string> summaryLines(const ScanResult& result) {
    const struct {
        int32_t count;
        const char* start;
        const char* end;
    } lines[] = {
        {result.added, "Added ", " game(s)"},
        {result.updated, "Updated ", " game(s)"},
        {result.coversLinked, "Linked ", " cover image(s)"},
        {result.discSetsLinked, "Linked ", " multi-disc set(s)"},
        {result.removedMissing, "Removed ", " missing game(s)"},
        {result.removedNested, "Collapsed ", " extra file(s) inside game folders"},
        {result.skippedBlocked, "Skipped ", " blocked game(s)"},
        {result.skippedNotUtf8, "Skipped ", " file(s) whose names are not valid UTF-8 (rename them to add them)"},
    };
    std::vector<std::string> text;
    for (const auto& line : lines) {
        if (line.count != 0) text.push_back(line.start + std::to_string(line.count) + line.end);
    }
    return text;
}

}  // namespace qn::scanner
