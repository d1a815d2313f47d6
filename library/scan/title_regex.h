#pragma once
// The pattern engine of the title functions: ECMAScript regular expressions that behave the
// same under every process locale. Byte patterns run on UTF-8 text and only ever name ASCII
// characters; wide patterns run on text held as one wchar_t per code point, with \s, \d, \w
// and \b following the same Unicode classes as isSpaceUnit and isWordChar.
//
// Patterns are meant to be compiled once, as function-local statics; a compiled pattern may be
// searched from any number of threads at once.
#include <initializer_list>
#include <regex>
#include <string>

namespace qn::titles {

using Pattern = std::regex;
using WidePattern = std::wregex;

Pattern makePattern(const char* ecmascript, bool ignoreCase);
WidePattern makeWidePattern(const wchar_t* ecmascript, bool ignoreCase);

// The engine recurses once per character it walks, so a long enough text overflows the stack.
// Texts longer than this (bytes of UTF-8, code points of wide text) are never searched and
// count as holding no match; real titles and file names stay far below it.
constexpr std::size_t kMaxSearchedLength = 1024;

// regex_search within that bound.
bool search(const std::string& text, const Pattern& pattern, std::smatch& match);
bool search(const std::string& text, const Pattern& pattern);
bool search(const std::wstring& text, const WidePattern& pattern, std::wsmatch& match);
// Every match replaced by the replacement (an ECMAScript format: "$" escapes), within that bound.
std::string replaceMatches(const std::string& text, const Pattern& pattern,
                           const std::string& replacement);

// UTF-16 <-> one wchar_t per code point (a lone surrogate stays a unit of its own).
std::wstring toCodePoints(const std::u16string& text);
std::u16string fromCodePoints(const std::wstring& text);

// Erases the first match until the pattern finds none; every search starts at the beginning.
// A pattern that matches the empty text stops the erasing instead of looping.
std::u16string eraseAllMatches(const std::u16string& text, const WidePattern& pattern);

// Whether the text holds the lower-case ASCII needle, ASCII letters compared ignoring case.
// Patterns fold only ASCII letters when they ignore case, so a literal that every match must
// contain lets a caller skip a search that cannot succeed: the engine is slow, and most
// titles carry none of the tags the patterns look for.
bool containsAsciiNoCase(const std::string& text, const char* lowerNeedle);
bool containsAnyAsciiNoCase(const std::string& text, std::initializer_list<const char*> lowerNeedles);
// The \d and \s classes of wide patterns, for the same kind of check on wide text.
bool isPatternDigit(wchar_t point);
bool isPatternSpace(wchar_t point);

// Searches for the first match; true when there is one and its capture group 1 took part,
// which is then copied to group.
bool searchGroup(const std::string& text, const Pattern& pattern, std::string& group);

}  // namespace qn::titles
