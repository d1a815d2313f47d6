#pragma once
// How the storefront pages start an import. The import job and its summary message belong to the
// library screen, which sits beside these pages, so the program installs the library's job here at
// start-up. UI thread.
#include <functional>

namespace qn::storefronts {

void setImportStarter(std::function<void()> start);
// Starts an import through the installed job; without one (nothing installed it) it says so in
// the log and the status line rather than pretending to import.
void startImport();

}  // namespace qn::storefronts
