#include "library/model/rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "library/model/record_fields.h"

namespace qn {
namespace {

using json = nlohmann::json;

// ---- readers ----
// Row is json (texts may be moved out) or const json (texts are copied).

template <class Row>
Row* member(Row& row, const char* key) {
    if (!row.is_object()) return nullptr;
    auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

template <class Row>
std::string takeString(Row& value) {
    if constexpr (std::is_const_v<Row>) {
        return value.template get_ref<const std::string&>();
    } else {
        return std::move(value.template get_ref<std::string&>());
    }
}

template <class Row>
std::optional<std::string> readOptionalString(Row& row, const char* key) {
    Row* value = member(row, key);
    if (!value || !value->is_string()) return std::nullopt;
    return takeString(*value);
}

template <class Row>
std::optional<bool> readOptionalBool(Row& row, const char* key) {
    Row* value = member(row, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->template get<bool>();
}

int32_t clampToInt32(double value) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(std::trunc(std::clamp(value, lo, hi)));
}

template <class Row>
std::optional<int32_t> readOptionalInt(Row& row, const char* key) {
    Row* value = member(row, key);
    if (!value) return std::nullopt;
    switch (value->type()) {
        case json::value_t::number_integer: {
            const int64_t v = value->template get<int64_t>();
            return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
        }
        case json::value_t::number_unsigned: {
            const uint64_t v = value->template get<uint64_t>();
            return static_cast<int32_t>(std::min<uint64_t>(v, std::numeric_limits<int32_t>::max()));
        }
        case json::value_t::number_float:
            return clampToInt32(value->template get<double>());
        case json::value_t::boolean:
            return value->template get<bool>() ? 1 : 0;
        default:
            return std::nullopt;
    }
}

template <class Row>
std::optional<double> readOptionalDouble(Row& row, const char* key) {
    Row* value = member(row, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->template get<double>();
}

template <class Row>
std::vector<std::string> readStringList(Row& row, const char* key) {
    std::vector<std::string> list;
    Row* value = member(row, key);
    if (!value || !value->is_array()) return list;
    for (const auto& element : *value) {
        if (!element.is_string()) return list;
    }
    list.reserve(value->size());
    for (auto& element : *value) list.push_back(takeString(element));
    return list;
}

template <class T>
struct Plain {
    using type = T;
};
template <class T>
struct Plain<std::optional<T>> {
    using type = T;
};

// One field from the row, by the reader of its kind; a key that is missing or of another kind
// leaves the field as it is.
template <class Row, class T>
void readField(Row& row, const char* key, T& field) {
    using Value = typename Plain<T>::type;
    if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
        field = readStringList(row, key);
    } else {
        std::optional<Value> value;
        if constexpr (std::is_same_v<Value, std::string>) {
            value = readOptionalString(row, key);
        } else if constexpr (std::is_same_v<Value, bool>) {
            value = readOptionalBool(row, key);
        } else if constexpr (std::is_same_v<Value, int32_t>) {
            value = readOptionalInt(row, key);
        } else {
            value = readOptionalDouble(row, key);
        }
        if (value) field = std::move(*value);
    }
}

template <class Record, class Row>
Record readRecord(Row& row) {
    Record record;
    if (!row.is_object()) return record;
    for (const RecordField<Record>& field : recordFields<Record>()) {
        std::visit([&](auto member) { readField(row, field.key.data(), record.*member); }, field.member);
    }
    return record;
}

template <class Record>
json recordToJson(const Record& record) {
    json row = json::object();
    forEachWrittenField(record, recordFields<Record>(), [&](std::string_view key, const auto& value) {
        row[std::string(key)] = value;
    });
    return row;
}

}  // namespace

json emulatorToJson(const Emulator& emulator) { return recordToJson(emulator); }
json folderToJson(const GameFolder& folder) { return recordToJson(folder); }
json gameToJson(const Game& game) { return recordToJson(game); }

Emulator emulatorFromJson(const json& row) { return readRecord<Emulator>(row); }
GameFolder folderFromJson(const json& row) { return readRecord<GameFolder>(row); }
Game gameFromJson(const json& row) { return readRecord<Game>(row); }

Emulator emulatorFromJson(json&& row) { return readRecord<Emulator>(row); }
GameFolder folderFromJson(json&& row) { return readRecord<GameFolder>(row); }
Game gameFromJson(json&& row) { return readRecord<Game>(row); }

std::string rowText(const json& row) { return row.dump(); }

namespace {

template <class Record>
Record recordOfRow(const char* rowId, std::string_view text) {
    json parsed = json::parse(text.begin(), text.end());
    if (!parsed.is_object()) throw std::runtime_error("the row is not a record");
    Record record = readRecord<Record>(parsed);
    if (rowId == nullptr || record.id != rowId) throw std::runtime_error("the record's id is not the row's");
    return record;
}

}  // namespace

Emulator emulatorOfRow(const char* rowId, std::string_view text) { return recordOfRow<Emulator>(rowId, text); }
GameFolder folderOfRow(const char* rowId, std::string_view text) { return recordOfRow<GameFolder>(rowId, text); }
Game gameOfRow(const char* rowId, std::string_view text) { return recordOfRow<Game>(rowId, text); }

}  // namespace qn
