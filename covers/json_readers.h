#pragma once
// Forgiving readers of the provider services' JSON answers: a member that is missing or of the
// wrong type reads as no value or "", never as an error, and numbers may come as text.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qn::covers {

// No value when the text is not JSON.
std::optional<nlohmann::json> parseJson(const std::string& text);

// Integers as they are, floating point truncated toward zero, text through parseInt. No value
// for anything else, and for a number a 32-bit int cannot hold (never wrapped or clamped).
std::optional<int32_t> jsonInt(const nlohmann::json& value);
// The member when value is an object that has it, else null (never throws, unlike the library's
// const operator[]).
const nlohmann::json* findMember(const nlohmann::json& value, const char* name);
// jsonInt of the member; no value when value is not an object or has no such member.
std::optional<int32_t> intMember(const nlohmann::json& value, const char* name);
// The member when it is a string, else "".
std::string stringMember(const nlohmann::json& value, const char* name);

}  // namespace qn::covers
