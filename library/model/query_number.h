#pragma once
// A number the library file gives: a count, a pragma's value.
#include <cstdint>
#include <string>

struct sqlite3;

namespace qn {

// The first value of the query's first row as a number; -1 when the query fails or has no row.
int64_t queryNumber(sqlite3* db, const std::string& sql);

}  // namespace qn
