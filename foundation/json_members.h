#pragma once
// Forgiving readers of the JSON documents that web services and stored settings hand us: a member
// that is missing or of another type, or a value that is not an object at all, reads as no value
// (or "" or 0), never as an error. Callers that must reject such a document check the member's type
// themselves (findMember).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qn {

// The whole text as one JSON document (no comments, nothing after it); no value otherwise.
std::optional<nlohmann::json> parseJson(const std::string& text);

// The member when value is an object that has it, else null (never throws, unlike the library's
// const operator[]).
const nlohmann::json* findMember(const nlohmann::json& value, const std::string& name);
// The member when it is a string, else "".
std::string stringMember(const nlohmann::json& value, const std::string& name);
// The member when it is a number of any kind, else 0.
double numberMember(const nlohmann::json& value, const std::string& name);
// The member when it is a JSON integer inside the 32-bit range, else no value (floats, booleans,
// text and numbers out of range included).
std::optional<int32_t> int32Member(const nlohmann::json& value, const std::string& name);
// The member as text: a string as it is, an integer in decimal (ids that services send either
// way), else "".
std::string textMember(const nlohmann::json& value, const std::string& name);

}  // namespace qn
