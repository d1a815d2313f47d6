#pragma once
// A library game: a file found by a scan, a program added by hand, a storefront or RomM game.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn {

struct Game {
    std::string id;
    std::string title;
    std::string libraryDisplayName;  // shown instead of the title when not blank
    std::string romPath;             // storefront games carry a virtual path here
    std::string emulatorIDString;
    std::string coverImageURLString;
    std::vector<std::string> coverImageOptions;  // the current cover first
    std::string platformHint;
    std::optional<int32_t> screenScraperGameId;
    std::optional<int32_t> screenScraperSystemId;
    bool screenScraperSelectionSkipped = false;
    std::string remoteCoverSource;
    std::optional<double> theGamesDBCheckedAt;
    std::optional<double> igdbCheckedAt;
    std::optional<double> steamGridDBCheckedAt;
    std::string librarySourceID;  // storefront key of an imported game
    std::string epicAppName;
    std::string storefrontGameID;
    std::optional<bool> storefrontInstalled;
    std::optional<bool> ignoresRomanNumeralsInSort;
    std::optional<std::string> storefrontPlatforms;  // comma-separated
    std::string rommStatus;  // "in_romm" or "missing"
    std::optional<int32_t> rommRomID;
    std::string rommPath;
    std::string rommFileName;
    std::optional<bool> rommHasMultipleFiles;
    std::optional<bool> rommImported;
    std::string launchEmulatorIDString;
    int32_t sortOrder = 0;
    double dateAdded = 0.0;
    std::optional<double> lastPlayed;
    std::optional<double> metadataLastFetchAt;
    std::string discGroupIDString;
    std::optional<int32_t> discGroupOrder;

    // The display name when it is not blank (trimmed), else the title unchanged.
    std::string displayTitle() const;
    // Whether romPath names an existing file or folder; never for a virtual "/ROMM/" path.
    bool romExists() const;
    // A game known to the RomM server whose file is not here yet.
    bool isRommPlaceholder() const;
    // True unless the storefront's platform list leaves out "windows".
    bool runsOnWindows() const;
    // Current cover first, then the earlier choices; trimmed, without blanks or repeats.
    void normalizeCoverOptions();
    void setCoverImage(const std::string& location);

    bool operator==(const Game&) const = default;
};

// Rows a RomM sync adds for server games not on this PC carry "/ROMM/" + platform slug + "/" +
// file name. Such a path never reaches the file system: the server chose its pieces, and
// "/ROMM/x/../../etc/passwd" would name a real file.
bool isRommVirtualPath(const std::string& romPath);

}  // namespace qn
