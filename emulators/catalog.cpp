#include "emulators/catalog.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "foundation/log.h"
#include "foundation/text.h"

namespace qn::resources {
extern const unsigned char emulatorCatalog[];
extern const std::size_t emulatorCatalogSize;
}  // namespace qn::resources

namespace qn {

std::string CatalogEntry::displayName() const {
    return emulatorName + " \u2014 " + profileName;
}

namespace catalog {
namespace {

using nlohmann::json;

// A missing id reads as 0, a boolean as 0 or 1, a fraction truncated toward zero. A number outside
// the 32-bit range fails the row like a wrong type would, rather than wrapping to some other id.
int32_t readCatalogId(const json& row) {
    auto it = row.find("catalogId");
    if (it == row.end()) return 0;
    const json& value = *it;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    double number = 0;
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        int64_t n = value.get<int64_t>();
        if (n >= lowest && n <= highest) return static_cast<int32_t>(n);
        number = static_cast<double>(n);
    } else if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        if (n <= static_cast<uint64_t>(highest)) return static_cast<int32_t>(n);
        number = static_cast<double>(n);
    } else if (value.is_number_float()) {
        number = std::trunc(value.get<double>());
        if (number >= lowest && number <= highest) return static_cast<int32_t>(number);
    } else {
        return value.get<int32_t>();  // booleans; strings, arrays, objects and null throw
    }
    throw std::out_of_range("catalogId " + json(value).dump() + " is outside the 32-bit range");
}

std::string readString(const json& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->get<std::string>();
}

// website and startupExecutableHint: anything but a string reads as the empty text.
std::string readOptionalString(const json& row, const char* key) {
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> readStringList(const json& row, const char* key) {
    std::vector<std::string> list;
    auto it = row.find(key);
    if (it == row.end()) return list;
    if (!it->is_array())
        throw std::invalid_argument(std::string(key) + " must be an array, but is " + it->type_name());
    for (const json& element : *it) list.push_back(element.get<std::string>());
    return list;
}

CatalogEntry readEntry(const json& row) {
    if (!row.is_object())
        throw std::invalid_argument(std::string("catalog row must be an object, but is ") + row.type_name());
    CatalogEntry entry;
    entry.catalogId = readCatalogId(row);
    entry.emulatorId = readString(row, "emulatorId");
    entry.emulatorName = readString(row, "emulatorName");
    entry.website = readOptionalString(row, "website");
    entry.profileName = readString(row, "profileName");
    entry.startupArguments = readString(row, "startupArguments");
    entry.platforms = readStringList(row, "platforms");
    entry.imageExtensions = readStringList(row, "imageExtensions");
    entry.startupExecutableHint = readOptionalString(row, "startupExecutableHint");
    return entry;
}

}  // namespace

std::vector<CatalogEntry>& entries() {
    static std::vector<CatalogEntry> catalog;
    return catalog;
}

std::string_view resourceText() {
    return {reinterpret_cast<const char*>(resources::emulatorCatalog), resources::emulatorCatalogSize};
}

bool loadFromJson(std::vector<CatalogEntry>& catalog, std::string_view text, std::string& why) {
    catalog.clear();
    std::string error;
    try {
        // The whole document is parsed before any row is read, so a syntax error anywhere
        // leaves the catalog empty. A top-level value that is not an array is walked the way
        // the JSON library iterates it: an object by its member values, a scalar as one element.
        const json document = json::parse(text.begin(), text.end());
        for (const json& row : document) catalog.push_back(readEntry(row));
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    log("catalog failed to load: " + error);
    why = error;
    return false;
}

void load(std::vector<CatalogEntry>& catalog) {
    catalog.clear();
    std::string_view text = resourceText();
    if (text.empty()) return;
    std::string why;  // logged by the loader
    loadFromJson(catalog, text, why);
}

const CatalogEntry* findById(const std::vector<CatalogEntry>& catalog, int32_t catalogId) {
    for (const CatalogEntry& entry : catalog)
        if (entry.catalogId == catalogId) return &entry;
    return nullptr;
}

std::string joinImageExtensions(const CatalogEntry& entry) {
    return join(entry.imageExtensions, ",");
}

}  // namespace catalog
}  // namespace qn
