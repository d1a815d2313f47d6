#pragma once
// The one list of each stored record's fields: the key it has in the record's row, the member that
// holds it and whether the row always carries it or only when it is set. Reading a row, writing it
// as JSON and writing its text all go by these lists, so a new field is its member in the record
// and one line here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "library/model/emulator.h"
#include "library/model/game.h"
#include "library/model/game_folder.h"

namespace qn {

// Always: the row carries the field whatever it holds. WhenSet: only a text or list that is not
// empty, an optional that has a value, a flag that is true (numbers are always carried).
enum class Written { Always, WhenSet };

template <class Record>
struct RecordField {
    using Member = std::variant<std::string Record::*, std::optional<std::string> Record::*,
                                std::vector<std::string> Record::*, bool Record::*, std::optional<bool> Record::*,
                                int32_t Record::*, std::optional<int32_t> Record::*, double Record::*,
                                std::optional<double> Record::*>;
    std::string_view key;
    Member member;
    Written written;
};

// In the order of the records' fields. A key that a row lacks, or that holds another kind of
// value, leaves its field as a default record has it.
inline constexpr RecordField<Emulator> kEmulatorFields[] = {
    {"id", &Emulator::id, Written::Always},
    {"name", &Emulator::name, Written::Always},
    {"executablePath", &Emulator::executablePath, Written::Always},
    {"launchArgumentTemplate", &Emulator::launchArgumentTemplate, Written::Always},
    {"supportedFileTypesCSV", &Emulator::supportedFileTypesCSV, Written::WhenSet},
    {"preferScreenScraperCovers", &Emulator::preferScreenScraperCovers, Written::Always},
    {"autoLinkMultiDiscGames", &Emulator::autoLinkMultiDiscGames, Written::Always},
    {"prioritizeGameFolders", &Emulator::prioritizeGameFolders, Written::Always},
    {"coverAspectRatioRaw", &Emulator::coverAspectRatioRaw, Written::Always},  // "" too; "2:3" when missing
    {"screenScraperSystemId", &Emulator::screenScraperSystemId, Written::WhenSet},
    {"linkGroupIDString", &Emulator::linkGroupIDString, Written::WhenSet},
    {"linkGroupName", &Emulator::linkGroupName, Written::WhenSet},
    {"isLinkGroupDefault", &Emulator::isLinkGroupDefault, Written::Always},
    {"sortOrder", &Emulator::sortOrder, Written::Always},
    {"dateCreated", &Emulator::dateCreated, Written::Always},
};

inline constexpr RecordField<GameFolder> kFolderFields[] = {
    {"id", &GameFolder::id, Written::Always},
    {"emulatorID", &GameFolder::emulatorID, Written::Always},
    {"folderPath", &GameFolder::folderPath, Written::Always},
    {"sortOrder", &GameFolder::sortOrder, Written::Always},
    {"dateAdded", &GameFolder::dateAdded, Written::Always},
    {"folderPurpose", &GameFolder::folderPurpose, Written::WhenSet},
};

inline constexpr RecordField<Game> kGameFields[] = {
    {"id", &Game::id, Written::Always},
    {"title", &Game::title, Written::Always},
    {"libraryDisplayName", &Game::libraryDisplayName, Written::WhenSet},
    {"romPath", &Game::romPath, Written::Always},
    {"emulatorIDString", &Game::emulatorIDString, Written::WhenSet},
    {"coverImageURLString", &Game::coverImageURLString, Written::WhenSet},
    {"coverImageOptions", &Game::coverImageOptions, Written::WhenSet},
    {"platformHint", &Game::platformHint, Written::WhenSet},
    {"screenScraperGameId", &Game::screenScraperGameId, Written::WhenSet},
    {"screenScraperSystemId", &Game::screenScraperSystemId, Written::WhenSet},
    {"screenScraperSelectionSkipped", &Game::screenScraperSelectionSkipped, Written::WhenSet},
    {"remoteCoverSource", &Game::remoteCoverSource, Written::WhenSet},
    {"theGamesDBCheckedAt", &Game::theGamesDBCheckedAt, Written::WhenSet},
    {"igdbCheckedAt", &Game::igdbCheckedAt, Written::WhenSet},
    {"steamGridDBCheckedAt", &Game::steamGridDBCheckedAt, Written::WhenSet},
    {"librarySourceID", &Game::librarySourceID, Written::WhenSet},
    {"epicAppName", &Game::epicAppName, Written::WhenSet},
    {"storefrontGameID", &Game::storefrontGameID, Written::WhenSet},
    {"storefrontInstalled", &Game::storefrontInstalled, Written::WhenSet},
    {"ignoresRomanNumeralsInSort", &Game::ignoresRomanNumeralsInSort, Written::WhenSet},
    {"storefrontPlatforms", &Game::storefrontPlatforms, Written::WhenSet},  // "" too, once set
    {"rommStatus", &Game::rommStatus, Written::WhenSet},
    {"rommRomID", &Game::rommRomID, Written::WhenSet},
    {"rommPath", &Game::rommPath, Written::WhenSet},
    {"rommFileName", &Game::rommFileName, Written::WhenSet},
    {"rommHasMultipleFiles", &Game::rommHasMultipleFiles, Written::WhenSet},
    {"rommImported", &Game::rommImported, Written::WhenSet},
    {"launchEmulatorIDString", &Game::launchEmulatorIDString, Written::WhenSet},
    {"sortOrder", &Game::sortOrder, Written::Always},
    {"dateAdded", &Game::dateAdded, Written::Always},
    {"lastPlayed", &Game::lastPlayed, Written::WhenSet},
    {"metadataLastFetchAt", &Game::metadataLastFetchAt, Written::WhenSet},
    {"discGroupIDString", &Game::discGroupIDString, Written::WhenSet},
    {"discGroupOrder", &Game::discGroupOrder, Written::WhenSet},
};

template <class Record>
constexpr const auto& recordFields() {
    if constexpr (std::is_same_v<Record, Emulator>) {
        return kEmulatorFields;
    } else if constexpr (std::is_same_v<Record, GameFolder>) {
        return kFolderFields;
    } else {
        return kGameFields;
    }
}

namespace record_fields {

template <class T>
bool isSet(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
        return !value.empty();
    } else if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else {
        return true;  // a number
    }
}
template <class T>
bool isSet(const std::optional<T>& value) {
    return value.has_value();
}

template <class T>
const T& valueOf(const T& value) {
    return value;
}
template <class T>
const T& valueOf(const std::optional<T>& value) {
    return *value;
}

}  // namespace record_fields

// Calls write(key, value) for each field the record's row carries, in the order of `fields`;
// value is the field's own value (an optional's contents).
template <class Record, class Fields, class Write>
void forEachWrittenField(const Record& record, const Fields& fields, Write&& write) {
    for (const RecordField<Record>& field : fields) {
        std::visit(
            [&](auto member) {
                const auto& value = record.*member;
                if (field.written == Written::WhenSet && !record_fields::isSet(value)) return;
                write(field.key, record_fields::valueOf(value));
            },
            field.member);
    }
}

}  // namespace qn
