#pragma once
// One storefront import: for every enabled store (Steam, Epic Games, GOG, in that order) the games
// installed on this PC and, when the user is signed in, the games the account owns are combined by
// store id and merged into the library in one transaction per store. A failed owned-games fetch
// becomes one line of the summary and the store's installed games are still imported. Afterwards
// the covers of the new Steam and GOG games are looked up and the platform check runs, each on a
// job of its own. Imports never overlap; the store lock is held only to read the library and for
// each merge, never across a scan or a request. Blocking: background jobs only; the job's cancel
// ends the run before the next store, with no follow-up jobs.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/model/model_tables.h"
#include "storefronts/import_summary.h"
#include "storefronts/install_roots.h"
#include "storefronts/sleeper.h"
#include "storefronts/store_game.h"

namespace qn::storefronts {

// Starts a job that runs on its own and returns at once.
using JobStarter = std::function<void(std::function<void()> job)>;

// How one import reaches the PC and starts its follow-up jobs.
struct ImportOptions {
    InstallRoots roots;  // where the install scans look
    JobStarter startJob;  // runAsync when empty
    Sleeper sleep;        // the platform check's pauses; sleepMilliseconds when empty
};

// Imports into Store::instance() with the current install roots, real jobs and real pauses.
ImportSummary importAll();
// Returns the empty summary at once, starting nothing, while another import runs. An error other
// than a store's (the library's lock failing) ends the run without follow-up jobs.
ImportSummary importAll(const ImportOptions& options);

// True while an import runs. Any thread.
bool isImporting();

// One store's import: library ids, install scan, owned games, combination, merge.
void importStore(Storefront store, const InstallRoots& roots, ImportSummary& summary,
                 std::vector<CoverRequest>& covers);

// The owned games by id (a later one replaces an earlier one), then the installed games over them:
// an installed game replaces the entry with its id but keeps that entry's cover when it has none of
// its own and that entry's platform list when it has one, and for Epic takes that entry's title
// (the catalog's, not the launcher's).
std::map<std::string, StoreGame> combineStoreGames(Storefront store, const std::vector<StoreGame>& owned,
                                                   const std::vector<StoreGame>& installed);

}  // namespace qn::storefronts
