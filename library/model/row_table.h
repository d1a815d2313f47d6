#pragma once
// The library's four tables, by number: what a row of the library file belongs to.

namespace qn {

enum RowTable { kRowEmulators, kRowFolders, kRowGames, kRowMeta, kRowNone };

}  // namespace qn
