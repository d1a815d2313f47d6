#pragma once
// The user's locale as the environment names it: the language and country of the messages and
// the currency symbol of the monetary category.
#include <string>

namespace qn::platform {

struct LocaleName {
    std::string language;  // ISO 639 code as written, such as "de"; "" when unknown
    std::string country;   // ISO 3166 code as written, such as "DE"; "" when unknown
};

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, read as
// language[_country][.codeset][@modifier]. "C", "POSIX" and their variants name no language.
LocaleName userLocaleName();
// The same reading of one value.
LocaleName parseLocaleName(const std::string& value);

// The currency symbol of the user's monetary locale (LC_ALL, LC_MONETARY, LANG), without the mark
// that says where it stands beside the amount; "" when the locale has none or is not installed.
std::string currencySymbol();

}  // namespace qn::platform
