#include "library/scan/title_discs.h"

#include <utility>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/game.h"
#include "library/scan/scan_text.h"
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

// The disc tags are read by hand rather than by the pattern engine: scans read them for every
// disc of every game, and the engine costs tens of thousands of steps per name. Each reader
// finds exactly what its pattern (quoted beside it, case ignored for ASCII letters) finds
// first, and like the engine it leaves texts past kMaxSearchedLength unsearched.

// The length of the disc word at the position: "disc", "disk", "cd" or "dvd"; 0 for none.
size_t discWordAt(const std::string& text, size_t at) {
    if (scanner::hasWordAt(text, at, "disc") || scanner::hasWordAt(text, at, "disk")) return 4;
    if (scanner::hasWordAt(text, at, "cd")) return 2;
    if (scanner::hasWordAt(text, at, "dvd")) return 3;
    return 0;
}

size_t blanksFrom(const std::string& text, size_t at) {
    while (at < text.size() && scanner::isPatternBlank(text[at])) ++at;
    return at;
}

size_t digitsFrom(const std::string& text, size_t at) {
    while (at < text.size() && scanner::isAsciiDigit(text[at])) ++at;
    return at;
}

struct Span {
    size_t start;
    size_t end;  // one past the last byte
};

// A word (wordLength bytes, 0 when none) at the position, then blanks, then digits: the span of
// the digits, or none when no digit follows.
std::optional<Span> numberAfterWord(const std::string& text, size_t at, size_t wordLength) {
    if (wordLength == 0) return std::nullopt;
    const size_t digits = blanksFrom(text, at + wordLength);
    const size_t end = digitsFrom(text, digits);
    if (end == digits) return std::nullopt;
    return Span{digits, end};
}

// (?:disc|disk|cd|dvd)\s*(\d+): the first match and the span of its number.
std::optional<std::pair<Span, Span>> firstDiscNumberTag(const std::string& text) {
    if (text.size() > kMaxSearchedLength) return std::nullopt;
    for (size_t at = 0; at < text.size(); ++at) {
        if (const auto number = numberAfterWord(text, at, discWordAt(text, at))) {
            return std::pair{Span{at, number->end}, *number};
        }
    }
    return std::nullopt;
}

enum class KeyTag { ParenthesizedDisc, BracketedDisc, BareDisc, Track, Usa, Eur, Jpn };

// The first match of the tag's pattern in the text.
std::optional<Span> findKeyTag(const std::string& text, KeyTag tag) {
    if (text.size() > kMaxSearchedLength) return std::nullopt;
    switch (tag) {
        case KeyTag::ParenthesizedDisc:  // \((?:disc|disk|cd|dvd)\s*\d+[^)]*\)
        case KeyTag::BracketedDisc:      // \[(?:disc|disk|cd|dvd)\s*\d+[^\]]*\]
        case KeyTag::Track: {            // \(track\s*\d+[^)]*\)
            const char open = tag == KeyTag::BracketedDisc ? '[' : '(';
            const char close = tag == KeyTag::BracketedDisc ? ']' : ')';
            for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
                const size_t word = tag == KeyTag::Track ? (scanner::hasWordAt(text, at + 1, "track") ? 5 : 0)
                                                         : discWordAt(text, at + 1);
                const auto number = numberAfterWord(text, at + 1, word);
                if (!number) continue;
                const size_t end = text.find(close, number->end);
                if (end != std::string::npos) return Span{at, end + 1};
            }
            return std::nullopt;
        }
        case KeyTag::BareDisc:  // (?:disc|disk|cd|dvd)\s*\d+\s*(?:of\s*\d+)?
            for (size_t at = 0; at < text.size(); ++at) {
                const auto number = numberAfterWord(text, at, discWordAt(text, at));
                if (!number) continue;
                const size_t of = blanksFrom(text, number->end);
                const auto total = numberAfterWord(text, of, scanner::hasWordAt(text, of, "of") ? 2 : 0);
                return Span{at, total ? total->end : of};
            }
            return std::nullopt;
        case KeyTag::Usa:  // \(usa\)
        case KeyTag::Eur:  // \(eur\)
        case KeyTag::Jpn: {  // \(jpn\)
            const char* region = tag == KeyTag::Usa ? "(usa)" : tag == KeyTag::Eur ? "(eur)" : "(jpn)";
            for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
                if (scanner::hasWordAt(text, at, region)) return Span{at, at + 5};
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Disc and track tags, then the three region tags that multi-disc dumps carry most often; each
// erased until none is left, every search starting at the beginning again.
std::string keyOf(const std::string& candidate) {
    std::string text = trim(candidate);
    if (text.empty()) return {};
    for (const KeyTag tag : {KeyTag::ParenthesizedDisc, KeyTag::BracketedDisc, KeyTag::BareDisc, KeyTag::Track,
                             KeyTag::Usa, KeyTag::Eur, KeyTag::Jpn}) {
        while (const auto match = findKeyTag(text, tag)) text.erase(match->start, match->end - match->start);
    }
    return toLower(trim(replaceAll(text, "  ", " ")));
}

}  // namespace

std::optional<int32_t> discNumber(const std::string& name) {
    const auto tag = firstDiscNumberTag(name);
    if (!tag) return std::nullopt;
    return parseInt(name.substr(tag->second.start, tag->second.end - tag->second.start));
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
