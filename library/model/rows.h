#pragma once
// The JSON object (row) each library record is stored as. Writers omit empty and unset
// fields as the row format says; readers take each key on its own and give a field its
// default when the key is missing or holds another kind of value, so a row never fails to read.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "library/model/emulator.h"
#include "library/model/game.h"
#include "library/model/game_folder.h"

namespace qn {

nlohmann::json emulatorToJson(const Emulator& emulator);
nlohmann::json folderToJson(const GameFolder& folder);
nlohmann::json gameToJson(const Game& game);

Emulator emulatorFromJson(const nlohmann::json& row);
GameFolder folderFromJson(const nlohmann::json& row);
Game gameFromJson(const nlohmann::json& row);

// The same readers for a row the caller no longer needs: its texts are moved, not copied.
Emulator emulatorFromJson(nlohmann::json&& row);
GameFolder folderFromJson(nlohmann::json&& row);
Game gameFromJson(nlohmann::json&& row);

// The record a stored row (its id and its text) loads as. Throws std::exception with the reason
// when the row cannot be loaded: its text is not JSON, or no record, or a record with another id
// than the row's, which would load as a record no delete could reach (deletes go by the row's id).
Emulator emulatorOfRow(const char* rowId, std::string_view text);
GameFolder folderOfRow(const char* rowId, std::string_view text);
Game gameOfRow(const char* rowId, std::string_view text);

// Compact row text: sorted keys, raw UTF-8. Throws nlohmann::json::type_error (316) when a
// text field holds invalid UTF-8.
std::string rowText(const nlohmann::json& row);
// rowText(gameToJson(game)) written straight from the record, byte for byte the same; throws the
// same error. The same for the other records.
std::string gameRowText(const Game& game);
std::string emulatorRowText(const Emulator& emulator);
std::string folderRowText(const GameFolder& folder);
// Throws the error gameRowText would throw for the game, without writing its text.
void requireRowText(const Game& game);

}  // namespace qn
