#pragma once
// JSON text read into a value with a cap on nesting that holds while the text is read: the reader
// gives up at the first array or object deeper than the cap, so a hostile file of brackets costs
// no more memory than its own bytes, where building first and checking after would take many
// times its size. Any thread.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qn::storefronts {

// Arrays and objects nest at most this deep in the store clients' files and the stores' answers
// that are read (a handful of levels in practice).
inline constexpr size_t kMaxJsonDepth = 64;

// The value when the whole text is one JSON document (no comments, nothing after it) nesting no
// deeper than `maxDepth`; none otherwise.
std::optional<nlohmann::json> parseJsonWithin(const std::string& text, size_t maxDepth = kMaxJsonDepth);

}  // namespace qn::storefronts
