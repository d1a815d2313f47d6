#include "library/scan/title_discs.h"

#include <array>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/game.h"
#include "library/scan/title_regex.h"

namespace qn::titles {
namespace {

std::optional<int32_t> numberOfGroup(const std::string& name, const Pattern& pattern) {
    std::string digits;
    if (!searchGroup(name, pattern, digits)) return std::nullopt;
    return parseInt(digits);
}

std::optional<int32_t> firstDiscNumber(const Game& game) {
    for (const std::string* name : {&game.romPath, &game.title, &game.libraryDisplayName}) {
        if (auto number = discNumber(*name)) return number;
    }
    return std::nullopt;
}

bool hasDiscWord(const std::string& text) {
    return containsAnyAsciiNoCase(text, {"disc", "disk", "cd", "dvd"});
}

struct KeyStripper {
    Pattern pattern;
    bool (*mayMatch)(const std::string& text);  // a literal that every match contains
};

// Disc and track tags, then the three region tags that multi-disc dumps carry most often.
const std::array<KeyStripper, 7>& keyStrippers() {
    static const std::array<KeyStripper, 7> strippers = {{
        {makePattern(R"(\((?:disc|disk|cd|dvd)\s*\d+[^)]*\))", true), hasDiscWord},
        {makePattern(R"(\[(?:disc|disk|cd|dvd)\s*\d+[^\]]*\])", true), hasDiscWord},
        {makePattern(R"((?:disc|disk|cd|dvd)\s*\d+\s*(?:of\s*\d+)?)", true), hasDiscWord},
        {makePattern(R"(\(track\s*\d+[^)]*\))", true),
         [](const std::string& text) { return containsAsciiNoCase(text, "(track"); }},
        {makePattern(R"(\(usa\))", true),
         [](const std::string& text) { return containsAsciiNoCase(text, "(usa)"); }},
        {makePattern(R"(\(eur\))", true),
         [](const std::string& text) { return containsAsciiNoCase(text, "(eur)"); }},
        {makePattern(R"(\(jpn\))", true),
         [](const std::string& text) { return containsAsciiNoCase(text, "(jpn)"); }},
    }};
    return strippers;
}

std::string keyOf(const std::string& candidate) {
    std::string text = trim(candidate);
    if (text.empty()) return {};
    for (const KeyStripper& stripper : keyStrippers()) {
        std::smatch match;
        while (stripper.mayMatch(text) && search(text, stripper.pattern, match) &&
               match.length(0) > 0) {
            text.erase(static_cast<std::size_t>(match.position(0)),
                       static_cast<std::size_t>(match.length(0)));
        }
    }
    return toLower(trim(replaceAll(text, "  ", " ")));
}

}  // namespace

std::optional<int32_t> discNumber(const std::string& name) {
    static const Pattern pattern = makePattern(R"((?:disc|disk|cd|dvd)\s*(\d+))", true);
    if (!hasDiscWord(name)) return std::nullopt;
    return numberOfGroup(name, pattern);
}

std::optional<int32_t> rommDiscNumber(const std::string& name) {
    static const Pattern pattern = makePattern(R"(\b(?:disc|disk|cd)\s*0*([1-9][0-9]?)\b)", true);
    if (!containsAnyAsciiNoCase(name, {"disc", "disk", "cd"})) return std::nullopt;
    return numberOfGroup(name, pattern);
}

std::optional<std::string> discLabel(const Game& game) {
    if (auto number = firstDiscNumber(game)) return "Disc " + std::to_string(*number);
    return std::nullopt;
}

int32_t discIndex(const Game& game) {
    // Disc numbers saturate at the 32-bit limit, so the subtraction never overflows.
    if (auto number = firstDiscNumber(game)) return *number - 1;
    return game.sortOrder;
}

int32_t discPosition(const Game& game) {
    return game.discGroupOrder ? *game.discGroupOrder : discIndex(game);
}

std::string multiDiscKey(const Game& game) {
    for (const std::string& candidate :
         {game.libraryDisplayName, game.title, fileStem(game.romPath)}) {
        std::string key = keyOf(candidate);
        if (!key.empty()) return key;
    }
    return {};
}

}  // namespace qn::titles
