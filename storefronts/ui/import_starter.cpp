/*
 * Keeps one process-wide import job in a function-local static, built on first use;
 * setImportStarter replaces it, and startImport runs it or reports that none is installed.
 */
#include "storefronts/ui/import_starter.h"

#include "foundation/log.h"
#include "foundation/status.h"

namespace qn::storefronts {
namespace {

std::function<void()>& starter() {
    static std::function<void()> installed;
    return installed;
}

}  // namespace

void setImportStarter(std::function<void()> start) {
    starter() = std::move(start);
}

void startImport() {
    if (starter()) {
        starter()();
        return;
    }
    log("Storefront import asked for, but no import job is installed");
    pushStatus("Storefront import is not available.");
}

}  // namespace qn::storefronts
