#pragma once
// Readable test failure output for the library records: their row text.
#include <nlohmann/json.hpp>
#include <ostream>

#include "library/model/rows.h"

namespace qn {

inline void PrintTo(const Emulator& e, std::ostream* os) { *os << emulatorToJson(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
inline void PrintTo(const GameFolder& f, std::ostream* os) { *os << folderToJson(f).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
inline void PrintTo(const Game& g, std::ostream* os) { *os << gameToJson(g).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace qn
