#pragma once
// One game that a scan found: add it, give it to the scanning emulator, refresh it, or leave it
// alone, keeping the pass's indexes and counts. Runs inside the pass, under the store's lock.
#include <string>
#include <string_view>

#include "library/model/emulator.h"
#include "library/model/store.h"
#include "library/scan/cover_folders.h"
#include "library/scan/scan_context.h"

namespace qn::scanner {

void addOrUpdateGame(Store& store, std::string title, const std::string& path, const Emulator& emulator,
                     const CoverIndex& covers, ScanContext& context) QN_REQUIRES(store.mutex);
// The same for a path already in normal form, which is also its key. A new game takes the texts
// over.
void offerGame(Store& store, std::string title, std::string normalPath, const Emulator& emulator,
               const CoverIndex& covers, ScanContext& context) QN_REQUIRES(store.mutex);
// The same for a path the path index holds a game for, given by its entry.
void offerKnownGame(Store& store, std::string_view title, PathIndex::Id path, const Emulator& emulator,
                    ScanContext& context) QN_REQUIRES(store.mutex);
// The library game the path index holds for the entry, or null. Looked up where the game stood
// when the entry last saw it, then by id.
Game* indexedGameOf(Store& store, ScanContext& context, PathIndex::Id path) QN_REQUIRES(store.mutex);
// Asks memory ahead for what offerKnownGame reads of the entry's game: the record itself
// (first), then its texts (second, once the record has arrived). Changes nothing.
void prefetchIndexedGame(const Store& store, const ScanContext& context, PathIndex::Id path) QN_REQUIRES(store.mutex);
void prefetchIndexedGameTexts(const Store& store, const ScanContext& context, PathIndex::Id path)
    QN_REQUIRES(store.mutex);

// Whether both emulators are members of one returned link group.
bool sameLinkGroup(const ScanContext& context, const std::string& a, const std::string& b);

// The name of the platform detected for the emulator; empty when none is known.
std::string platformText(const Emulator& emulator);

}  // namespace qn::scanner
