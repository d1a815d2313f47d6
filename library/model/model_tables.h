#pragma once
// Small constant tables beside the library records: storefronts, folder purposes and the
// cover-aspect presets, with the rules that pick among them.
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qn {

enum class Storefront : int { Steam = 0, Epic = 1, GOG = 2 };

// "steam", "epic", "gog"; any other value is GOG's.
const char* storefrontKey(Storefront storefront);
// "Steam", "Epic Games", "GOG".
const char* storefrontDisplayName(Storefront storefront);
// Exact key match: "Steam" or " steam" give nothing.
std::optional<Storefront> storefrontFromKey(const std::string& key);

enum class FolderPurpose : int { Games = 0, Covers = 1, Excludes = 2 };

// Exactly "covers" or "excludes"; every other text is a games folder.
FolderPurpose folderPurposeFromString(const std::string& text);
const char* folderPurposeName(FolderPurpose purpose);

struct CoverAspectPreset {
    const char* key;    // stored in Emulator::coverAspectRatioRaw
    const char* label;  // shown in pickers
    float width;
    float height;
};

// The seven presets in picker order; the first ("2:3") is the fallback.
const std::vector<CoverAspectPreset>& coverAspectPresets();
// The preset with this exact key, else the fallback.
const CoverAspectPreset& findCoverAspectPreset(const std::string& key);
// The cover aspect a new emulator gets from its catalog platforms and its name.
std::string defaultCoverAspectForPlatforms(const std::vector<std::string>& platformIds,
                                           const std::string& emulatorName);

// An emulator's file-type list ("ISO, .bin,,..cue"), the one reading of it that the forms, the
// import and the scanner share: split at ',', each item trimmed, lower-cased and stripped of its
// leading dots, empty items dropped; in the order given, repeats kept.
std::vector<std::string> parseFileTypes(const std::string& list);
// The list as the emulator forms and the import store it: parseFileTypes joined with ", ".
std::string normalizeFileTypes(const std::string& list);

// Whether the set holds one of the texts exactly.
bool containsAnyOf(const std::set<std::string>& set, std::initializer_list<const char*> texts);
// Whether one of the texts occurs in the text.
bool mentionsAnyOf(const std::string& text, std::initializer_list<const char*> texts);
// Appends the trimmed text unless it is empty or already taken.
void addUniqueTrimmed(std::vector<std::string>& list, std::set<std::string>& taken,
                      const std::string& text);

}  // namespace qn
