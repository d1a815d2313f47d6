#pragma once
// Game systems by their system id (ScreenScraper's numbering), their display names, the catalog's
// platform slugs and the free-text names users and services give them. Every function may run on
// any thread: the tables are constant.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qn::systems {

struct SystemRow {
    int32_t id;
    const char* name;
};

struct SlugRow {
    const char* slug;
    int32_t id;
};

// The 75 systems in ascending id order.
const std::vector<SystemRow>& systemRows();
// The 84 slugs that have a system, in alphabetical order; several slugs may share one id.
const std::vector<SlugRow>& slugRows();

// The system's name, or "System <id>" for an id without a row.
std::string displayName(int32_t systemId);
bool isKnown(int32_t systemId);
// (id, name) of every system, sorted by name in natural order: the platform pickers' list.
std::vector<std::pair<int32_t, std::string>> sortedList();

// The slug is lower-cased first.
std::optional<int32_t> idFromSlug(const std::string& slug);
// A system name, an alias ("ps2", "gba", "mega drive") or a text that contains an alias.
std::optional<int32_t> idFromText(const std::string& text);
// The first slug with a system, else the text.
std::optional<int32_t> idFromSlugsOrText(const std::vector<std::string>& slugs, const std::string& text);
// The name of the slug's system, else the slug as a title ("tic_80" -> "Tic 80").
std::string slugDisplayName(const std::string& slug);

}  // namespace qn::systems
