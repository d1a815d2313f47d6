#pragma once
// The platform ids of the IGDB and TheGamesDB services for the catalog's platform slugs and the
// system ids: comma-separated ids ("18,99"), or the empty text when the service has none.
// The first slug with a row wins; the system id is the fallback. Callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::systems {

std::string igdbPlatformIds(const std::vector<std::string>& slugs, std::optional<int32_t> systemId);
std::string theGamesDbPlatformIds(const std::vector<std::string>& slugs, std::optional<int32_t> systemId);

}  // namespace qn::systems
