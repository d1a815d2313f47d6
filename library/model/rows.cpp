#include "library/model/rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

namespace qn {
namespace {

using json = nlohmann::json;

// ---- writers ----

void putNonEmptyString(json& row, const char* key, const std::string& value) {
    if (!value.empty()) row[key] = value;
}

void putOptionalInt(json& row, const char* key, const std::optional<int32_t>& value) {
    if (value) row[key] = *value;
}

void putOptionalBool(json& row, const char* key, const std::optional<bool>& value) {
    if (value) row[key] = *value;
}

void putOptionalDouble(json& row, const char* key, const std::optional<double>& value) {
    if (value) row[key] = *value;
}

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
std::string readString(Row& row, const char* key) {
    Row* value = member(row, key);
    return value && value->is_string() ? takeString(*value) : std::string();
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

template <class Row>
Emulator readEmulator(Row& row) {
    Emulator e;
    e.id = readString(row, "id");
    e.name = readString(row, "name");
    e.executablePath = readString(row, "executablePath");
    e.launchArgumentTemplate = readString(row, "launchArgumentTemplate");
    e.supportedFileTypesCSV = readString(row, "supportedFileTypesCSV");
    e.preferScreenScraperCovers = readOptionalBool(row, "preferScreenScraperCovers").value_or(false);
    e.autoLinkMultiDiscGames = readOptionalBool(row, "autoLinkMultiDiscGames").value_or(false);
    e.prioritizeGameFolders = readOptionalBool(row, "prioritizeGameFolders").value_or(false);
    e.coverAspectRatioRaw = readOptionalString(row, "coverAspectRatioRaw").value_or("2:3");
    e.screenScraperSystemId = readOptionalInt(row, "screenScraperSystemId");
    e.linkGroupIDString = readString(row, "linkGroupIDString");
    e.linkGroupName = readString(row, "linkGroupName");
    e.isLinkGroupDefault = readOptionalBool(row, "isLinkGroupDefault").value_or(false);
    e.sortOrder = readOptionalInt(row, "sortOrder").value_or(0);
    e.dateCreated = readOptionalDouble(row, "dateCreated").value_or(0.0);
    return e;
}

template <class Row>
GameFolder readFolder(Row& row) {
    GameFolder f;
    f.id = readString(row, "id");
    f.emulatorID = readString(row, "emulatorID");
    f.folderPath = readString(row, "folderPath");
    f.sortOrder = readOptionalInt(row, "sortOrder").value_or(0);
    f.dateAdded = readOptionalDouble(row, "dateAdded").value_or(0.0);
    f.folderPurpose = readString(row, "folderPurpose");
    return f;
}

template <class Row>
Game readGame(Row& row) {
    Game g;
    g.id = readString(row, "id");
    g.title = readString(row, "title");
    g.libraryDisplayName = readString(row, "libraryDisplayName");
    g.romPath = readString(row, "romPath");
    g.emulatorIDString = readString(row, "emulatorIDString");
    g.coverImageURLString = readString(row, "coverImageURLString");
    g.coverImageOptions = readStringList(row, "coverImageOptions");
    g.platformHint = readString(row, "platformHint");
    g.screenScraperGameId = readOptionalInt(row, "screenScraperGameId");
    g.screenScraperSystemId = readOptionalInt(row, "screenScraperSystemId");
    g.screenScraperSelectionSkipped = readOptionalBool(row, "screenScraperSelectionSkipped").value_or(false);
    g.remoteCoverSource = readString(row, "remoteCoverSource");
    g.theGamesDBCheckedAt = readOptionalDouble(row, "theGamesDBCheckedAt");
    g.igdbCheckedAt = readOptionalDouble(row, "igdbCheckedAt");
    g.steamGridDBCheckedAt = readOptionalDouble(row, "steamGridDBCheckedAt");
    g.librarySourceID = readString(row, "librarySourceID");
    g.epicAppName = readString(row, "epicAppName");
    g.storefrontGameID = readString(row, "storefrontGameID");
    g.storefrontInstalled = readOptionalBool(row, "storefrontInstalled");
    g.ignoresRomanNumeralsInSort = readOptionalBool(row, "ignoresRomanNumeralsInSort");
    g.storefrontPlatforms = readOptionalString(row, "storefrontPlatforms");
    g.rommStatus = readString(row, "rommStatus");
    g.rommRomID = readOptionalInt(row, "rommRomID");
    g.rommPath = readString(row, "rommPath");
    g.rommFileName = readString(row, "rommFileName");
    g.rommHasMultipleFiles = readOptionalBool(row, "rommHasMultipleFiles");
    g.rommImported = readOptionalBool(row, "rommImported");
    g.launchEmulatorIDString = readString(row, "launchEmulatorIDString");
    g.sortOrder = readOptionalInt(row, "sortOrder").value_or(0);
    g.dateAdded = readOptionalDouble(row, "dateAdded").value_or(0.0);
    g.lastPlayed = readOptionalDouble(row, "lastPlayed");
    g.metadataLastFetchAt = readOptionalDouble(row, "metadataLastFetchAt");
    g.discGroupIDString = readString(row, "discGroupIDString");
    g.discGroupOrder = readOptionalInt(row, "discGroupOrder");
    return g;
}

}  // namespace

json emulatorToJson(const Emulator& e) {
    json row = json::object();
    row["id"] = e.id;
    row["name"] = e.name;
    row["executablePath"] = e.executablePath;
    row["launchArgumentTemplate"] = e.launchArgumentTemplate;
    putNonEmptyString(row, "supportedFileTypesCSV", e.supportedFileTypesCSV);
    row["preferScreenScraperCovers"] = e.preferScreenScraperCovers;
    row["autoLinkMultiDiscGames"] = e.autoLinkMultiDiscGames;
    row["prioritizeGameFolders"] = e.prioritizeGameFolders;
    row["coverAspectRatioRaw"] = e.coverAspectRatioRaw;
    putOptionalInt(row, "screenScraperSystemId", e.screenScraperSystemId);
    putNonEmptyString(row, "linkGroupIDString", e.linkGroupIDString);
    putNonEmptyString(row, "linkGroupName", e.linkGroupName);
    row["isLinkGroupDefault"] = e.isLinkGroupDefault;
    row["sortOrder"] = e.sortOrder;
    row["dateCreated"] = e.dateCreated;
    return row;
}

json folderToJson(const GameFolder& f) {
    json row = json::object();
    row["id"] = f.id;
    row["emulatorID"] = f.emulatorID;
    row["folderPath"] = f.folderPath;
    row["sortOrder"] = f.sortOrder;
    row["dateAdded"] = f.dateAdded;
    putNonEmptyString(row, "folderPurpose", f.folderPurpose);
    return row;
}

json gameToJson(const Game& g) {
    json row = json::object();
    row["id"] = g.id;
    row["title"] = g.title;
    putNonEmptyString(row, "libraryDisplayName", g.libraryDisplayName);
    row["romPath"] = g.romPath;
    putNonEmptyString(row, "emulatorIDString", g.emulatorIDString);
    putNonEmptyString(row, "coverImageURLString", g.coverImageURLString);
    if (!g.coverImageOptions.empty()) row["coverImageOptions"] = g.coverImageOptions;
    putNonEmptyString(row, "platformHint", g.platformHint);
    putOptionalInt(row, "screenScraperGameId", g.screenScraperGameId);
    putOptionalInt(row, "screenScraperSystemId", g.screenScraperSystemId);
    if (g.screenScraperSelectionSkipped) row["screenScraperSelectionSkipped"] = true;
    putNonEmptyString(row, "remoteCoverSource", g.remoteCoverSource);
    putOptionalDouble(row, "theGamesDBCheckedAt", g.theGamesDBCheckedAt);
    putOptionalDouble(row, "igdbCheckedAt", g.igdbCheckedAt);
    putOptionalDouble(row, "steamGridDBCheckedAt", g.steamGridDBCheckedAt);
    putNonEmptyString(row, "librarySourceID", g.librarySourceID);
    putNonEmptyString(row, "epicAppName", g.epicAppName);
    putNonEmptyString(row, "storefrontGameID", g.storefrontGameID);
    putOptionalBool(row, "storefrontInstalled", g.storefrontInstalled);
    putOptionalBool(row, "ignoresRomanNumeralsInSort", g.ignoresRomanNumeralsInSort);
    if (g.storefrontPlatforms) row["storefrontPlatforms"] = *g.storefrontPlatforms;
    putNonEmptyString(row, "rommStatus", g.rommStatus);
    putOptionalInt(row, "rommRomID", g.rommRomID);
    putNonEmptyString(row, "rommPath", g.rommPath);
    putNonEmptyString(row, "rommFileName", g.rommFileName);
    putOptionalBool(row, "rommHasMultipleFiles", g.rommHasMultipleFiles);
    putOptionalBool(row, "rommImported", g.rommImported);
    putNonEmptyString(row, "launchEmulatorIDString", g.launchEmulatorIDString);
    row["sortOrder"] = g.sortOrder;
    row["dateAdded"] = g.dateAdded;
    putOptionalDouble(row, "lastPlayed", g.lastPlayed);
    putOptionalDouble(row, "metadataLastFetchAt", g.metadataLastFetchAt);
    putNonEmptyString(row, "discGroupIDString", g.discGroupIDString);
    putOptionalInt(row, "discGroupOrder", g.discGroupOrder);
    return row;
}

Emulator emulatorFromJson(const json& row) { return readEmulator(row); }
GameFolder folderFromJson(const json& row) { return readFolder(row); }
Game gameFromJson(const json& row) { return readGame(row); }

Emulator emulatorFromJson(json&& row) { return readEmulator(row); }
GameFolder folderFromJson(json&& row) { return readFolder(row); }
Game gameFromJson(json&& row) { return readGame(row); }

std::string rowText(const json& row) { return row.dump(); }

}  // namespace qn
