#include "platform/unicode.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace qn::platform {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// The collation locale the C library would use: LC_ALL, then LC_COLLATE, then LANG.
// "C", "POSIX" or nothing set means the root order.
std::string collationLocaleName() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));  // drop ".UTF-8" and "@euro"
        if (locale.empty() || locale == "C" || locale == "POSIX") return {};
        return locale;
    }
    return {};
}

// ICU collators are not safe to share between threads without care, and building one is
// costly, so every thread keeps its own.
struct ThreadCollator {
    std::unique_ptr<icu::Collator> collator;
    bool tried = false;
};

icu::Collator* threadCollator() {
    thread_local ThreadCollator cached;
    if (!cached.tried) {
        cached.tried = true;
        UErrorCode status = U_ZERO_ERROR;
        const std::string name = collationLocaleName();
        icu::Locale locale = name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str());
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator) return nullptr;
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) return nullptr;
        cached.collator = std::move(collator);
    }
    return cached.collator.get();
}

}  // namespace

std::u16string utf8ToUtf16(const std::string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return {};
    const auto length = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8WithSub(nullptr, 0, &needed, text.data(), length, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    if (needed <= 0) return {};
    std::u16string out(static_cast<size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strFromUTF8WithSub(out.data(), needed, &written, text.data(), length, kReplacement, nullptr,
                         &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string utf16ToUtf8(const std::u16string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return {};
    const auto length = static_cast<int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, text.data(), length, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
    if (needed <= 0) return {};
    std::string out(static_cast<size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8WithSub(out.data(), needed, &written, text.data(), length, kReplacement, nullptr,
                       &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(written));
    return out;
}

void lowerUnits(std::u16string& text) {
    for (char16_t& unit : text) unit = static_cast<char16_t>(u_tolower(unit));
}

void upperUnits(std::u16string& text) {
    for (char16_t& unit : text) unit = static_cast<char16_t>(u_toupper(unit));
}

std::optional<std::u16string> decomposeCanonical(const std::u16string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfd) return std::nullopt;
    const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
    icu::UnicodeString result = nfd->normalize(source, status);
    if (U_FAILURE(status) || result.isBogus()) return std::nullopt;
    return std::u16string(result.getBuffer(), static_cast<size_t>(result.length()));
}

std::optional<int> compareNatural(const std::u16string& a, const std::u16string& b) {
    if (a.size() > static_cast<size_t>(INT32_MAX) || b.size() > static_cast<size_t>(INT32_MAX))
        return std::nullopt;
    icu::Collator* collator = threadCollator();
    if (!collator) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                          static_cast<int32_t>(b.size()), status);
    if (U_FAILURE(status)) return std::nullopt;
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

std::optional<std::string> naturalSortKey(const std::u16string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    icu::Collator* collator = threadCollator();
    if (!collator) return std::nullopt;
    const auto length = static_cast<int32_t>(text.size());
    // A key is a few bytes per character; the first try fits nearly every name.
    std::string key(text.size() * 4 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t needed = collator->getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                                    static_cast<int32_t>(key.size()));
        if (needed <= 0) return std::nullopt;
        if (static_cast<size_t>(needed) <= key.size()) {
            key.resize(static_cast<size_t>(needed) - 1);  // without the closing NUL byte
            return key;
        }
        key.assign(static_cast<size_t>(needed), '\0');
    }
    return std::nullopt;
}

unsigned charClasses(char32_t point) {
    if (point >= 0x10000) return 0;
    const auto c = static_cast<UChar32>(point);
    unsigned classes = 0;
    if (u_isUWhiteSpace(c)) classes |= kCharSpace;
    if (u_isalpha(c)) classes |= kCharAlpha;
    if (u_isdigit(c)) classes |= kCharDigit;
    if (u_isupper(c)) classes |= kCharUpper;
    if (u_islower(c)) classes |= kCharLower;
    if (u_ispunct(c)) classes |= kCharPunct;
    if (u_iscntrl(c)) classes |= kCharCntrl;
    if (u_isgraph(c)) classes |= kCharGraph;
    if (u_isprint(c)) classes |= kCharPrint;
    if (u_isblank(c)) classes |= kCharBlank;
    return classes;
}

}  // namespace qn::platform
