#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace qn::platform {
namespace {

// Codes are short runs of ASCII letters or digits; anything else is not a code this reading knows.
bool isCode(const std::string& text, size_t shortest, size_t longest) {
    if (text.size() < shortest || text.size() > longest) return false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

}  // namespace

LocaleName parseLocaleName(const std::string& value) {
    const std::string name = value.substr(0, value.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    const size_t underscore = name.find('_');
    LocaleName result;
    const std::string language = name.substr(0, underscore);
    if (!isCode(language, 2, 3)) return {};
    result.language = language;
    if (underscore != std::string::npos) {
        const std::string country = name.substr(underscore + 1);
        if (isCode(country, 2, 3)) result.country = country;
    }
    return result;
}

LocaleName userLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return parseLocaleName(value);
    }
    return {};
}

std::string currencySymbol() {
    // A locale object of its own: the process-wide locale stays as it is.
    const locale_t monetary = newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(nullptr));
    if (monetary == static_cast<locale_t>(nullptr)) return {};
    std::string symbol = nl_langinfo_l(CRNCYSTR, monetary);
    freelocale(monetary);
    // "-" before the amount, "+" after it, "." in place of the radix character.
    if (!symbol.empty() && (symbol[0] == '-' || symbol[0] == '+' || symbol[0] == '.')) symbol.erase(0, 1);
    return symbol;
}

}  // namespace qn::platform
