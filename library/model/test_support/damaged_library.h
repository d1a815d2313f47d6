#pragma once
// Test support: a library file as a failing disk, a power cut or an interrupted copy leaves one: a
// real file of games written as one batch (as a scan writes them), then damaged byte by byte the
// way it was found: runs of pages in its middle, its first page, the schema on it, the leaves of
// its games table, the page size its header declares, or its length.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qn::test {

// Garbage over three runs of three pages (of 4096 bytes) in the middle of a library file's bytes,
// the same garbage each time.
void overwriteMiddlePages(std::string& bytes);

// How the library of a kind is written before its damage: the games that go on over further pages
// (every 20th, for OverflowPointers) and the games removed again after (200 of them, for
// FreeListNamesLeaf, so that the file has a list of free pages).
struct LibraryShape {
    bool longRows = false;
    int removed = 0;
};
// Writes the library at `path` with one emulator ("snes") and `games` games ("game-0", ...), then
// damages it. False, with the reason, when the file could not be made.
bool writeDamagedLibrary(const std::string& path, int games, std::string& why);

// Writes the library at `path` as writeDamagedLibrary does, whole: its log folded into the file.
bool writeWholeLibrary(const std::string& path, int games, std::string& why, LibraryShape shape = {});

// The ways a library file was found damaged. Each changes the file's bytes in place (the page
// size is the one the store gives its files, 4096). A few need a library written their own way
// first (libraryFor).
enum class FileDamage {
    None,               // left whole
    MiddlePages,        // overwriteMiddlePages
    SecondHalfZeroed,   // the file's second half of pages zeroed
    CellsOutOfOrder,    // a leaf's cells listed backwards, and the leaf after it zeroed
    CutShort,           // cut at 3/5 of its length, in the middle of a page
    FirstPage,          // the first page overwritten with garbage
    Schema,             // the first page zeroed after its header: the schema is gone
    EmptySchema,        // the first page holds an empty schema (an empty leaf) under its header
    SmallPageSize,      // the header declares 1024-byte pages
    LargePageSize,      // the header declares 16384-byte pages
    PageSizeByte,       // a wrong byte at header offset 17 (the page size's low byte)
    PayloadByte,        // a wrong byte at header offset 21 (the largest share of a page a row takes)
    AbsurdCellCounts,   // 50 leaves of the games table claim 65,535 rows each
    GarbledId,          // one byte of an early game's id ("game-17" -> "game-37"): the id of a later game
    GarbledIdOfNoGame,  // one byte of an early game's id ("game-17" -> "gbme-17"): an id no game has
    TablesRootShared,   // the list of tables gives the games table the emulators table's first page
    TablesCut,          // the list of tables cut from 8 entries to 4: games and meta are no longer listed
    ColumnNameBit,      // one bit of the games table's column name "json" flipped ("kson")
    SchemaFormatBit,    // one bit of the header's schema format number (offset 44): 4 -> 20
    OverflowPointers,   // games whose rows go on over further pages; those pointers damaged on up to 40 leaves
    FreeListNamesLeaf,  // a live leaf of games added to the list of free pages, the way down to it cut
    IdIndexCut,         // three leaves of the index of game ids lose half their entries
    RowIdGrown,         // one byte of a row's rowid: it grows past those of the rows after it on its leaf
    IdIndexLeavesSwapped,  // two leaves of the index of game ids swap places: it lists every id, out of order
    RowLengthHuge,      // a row's length on a leaf of games made larger than any value SQLite reads (1e9 bytes)
};
LibraryShape libraryFor(FileDamage damage);
// Whether game `index` ("game-<index>") of a library of `games` games of that kind is still in it
// when the damage is done (not one of those removed).
bool gameRemains(FileDamage damage, int games, int index);
// The games a library of `games` games of that kind holds when the damage is done.
int gamesRemaining(FileDamage damage, int games);
const char* fileDamageName(FileDamage damage);
// False when the file does not have what the damage is done to (a leaf, an entry of the tables).
bool damageLibraryBytes(std::string& bytes, FileDamage damage);
// writeWholeLibrary, then the damage.
bool writeLibraryDamaged(const std::string& path, int games, FileDamage damage, std::string& why);

// The pages (numbered from 1) whose first byte marks them as leaves of a table, in file order.
size_t tableLeafCount(const std::string& bytes);

}  // namespace qn::test
