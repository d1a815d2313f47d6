#pragma once
// The search field over the built-in catalog: every word of the query must occur in a preset's
// names, emulator id, platform slugs, platform names or the program's Linux names, ignoring case,
// accents and word order.
#include <string>
#include <vector>

#include "emulators/catalog.h"

namespace qn::catalog {

// The presets that match, sorted by program name in natural order, each program's presets in
// catalog order (its main system first), those of programs with no Linux build last. A blank
// query takes every preset. Pure: reads no setting.
std::vector<const CatalogEntry*> search(const std::vector<CatalogEntry>& catalog, const std::string& query);

// The folded text a preset is searched in: its label, emulator id, slugs, platform names and the
// program's Linux names.
std::string searchText(const CatalogEntry& entry);

}  // namespace qn::catalog
