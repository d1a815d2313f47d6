/*
 * Classifies single UTF-16 units, deciding those below 128 by plain ASCII tests and the others by
 * a class mask from the platform layer, and adds two small text helpers.
 */
#include "library/scan/title_text.h"

#include "foundation/text.h"
#include "platform/unicode.h"

namespace qn::titles {

bool isWordChar(char16_t unit) {
    if (unit < 128) return isAsciiLetter(static_cast<char>(unit)) || isAsciiDigit(static_cast<char>(unit));
    // Either class bit is enough: a nonzero mask converts to true.
    return platform::charClasses(unit) & (platform::kCharAlpha | platform::kCharDigit);
}

bool isLetter(char16_t unit) {
    if (unit < 128) return isAsciiLetter(static_cast<char>(unit));
    return platform::charClasses(unit) & platform::kCharAlpha;
}

bool isSpaceUnit(char16_t unit) {
    if (unit < 128) return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
    return platform::charClasses(unit) & platform::kCharSpace;
}

std::size_t unitCount(const std::string& text) { return utf8ToWide(text).size(); }

std::string withoutApostrophes(const std::string& text) {
    return replaceAll(replaceAll(text, "'", ""), "\u2019", "");
}

}  // namespace qn::titles
