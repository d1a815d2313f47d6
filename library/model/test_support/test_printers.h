#pragma once
// Readable test failure output for the library records: their row text.
#include <nlohmann/json.hpp>
#include <ostream>

#include "library/model/rows.h"

namespace qn {

inline void printRow(const nlohmann::json& row, std::ostream* os) {
    *os << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
inline void PrintTo(const Emulator& e, std::ostream* os) { printRow(emulatorToJson(e), os); }
inline void PrintTo(const GameFolder& f, std::ostream* os) { printRow(folderToJson(f), os); }
inline void PrintTo(const Game& g, std::ostream* os) { printRow(gameToJson(g), os); }

}  // namespace qn
