#pragma once
// Forgiving readers of the provider services' JSON answers: a member that is missing or of the
// wrong type reads as no value or "", never as an error, and numbers may come as text. The
// readers of one type only are foundation's (foundation/json_members.h).
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/json_members.h"

namespace qn::covers {

// Integers as they are, floating point truncated toward zero, text through parseInt. No value
// for anything else, and for a number a 32-bit int cannot hold (never wrapped or clamped).
std::optional<int32_t> jsonInt(const nlohmann::json& value);
// jsonInt of the member; no value when value is not an object or has no such member.
std::optional<int32_t> intMember(const nlohmann::json& value, const char* name);

}  // namespace qn::covers
