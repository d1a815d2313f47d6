#include "platform/unicode.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/mutex.h"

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

// The collator's order of texts made only of ASCII characters, read off the collator once so
// that such texts (most file names) compare without the collation engine, which costs hundreds
// of steps per comparison and thousands per sort key. It stands for the collator exactly when:
// no ASCII character is tailored, takes part in a contraction or context among ASCII
// characters, or maps to more than one collation element; punctuation is not ignored (not
// "shifted") and there is no case level. Then, at secondary strength, an ASCII text compares as
// the sequence of its characters' primary weights, every digit run counting as one number
// (leading zeros dropped) that sorts by value, in one block of primaries of its own; control
// characters are ignored and all secondary weights are the same. Otherwise the engine is used.
struct AsciiOrder {
    bool usable = false;
    uint16_t rank[128] = {};  // of the character's primary weight; 0 for an ignored character
    uint16_t numberRank = 0;  // the rank of the block of numbers
};

struct FirstLevels {
    std::string primary;
    std::string secondary;
};

// The primary and secondary parts of the text's sort key; no value when there is no key.
std::optional<FirstLevels> firstLevels(icu::Collator& collator, const icu::UnicodeString& text) {
    uint8_t key[64];
    const int32_t length = collator.getSortKey(text, key, sizeof key);
    if (length <= 0 || length > static_cast<int32_t>(sizeof key)) return std::nullopt;
    const std::string bytes(reinterpret_cast<const char*>(key), static_cast<size_t>(length) - 1);
    const size_t first = bytes.find('\x01');  // the level separator
    if (first == std::string::npos) return FirstLevels{bytes, {}};
    const size_t second = bytes.find('\x01', first + 1);
    return FirstLevels{bytes.substr(0, first),
                       bytes.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)};
}

AsciiOrder readAsciiOrder(icu::Collator& collator) {
    AsciiOrder order;
    UErrorCode status = U_ZERO_ERROR;
    if (collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
        collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF ||
        collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_ON || U_FAILURE(status)) {
        return order;
    }
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(&collator);
    if (!rules) return order;
    icu::UnicodeSet contractions, expansions;
    ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), expansions.toUSet(), true,
                                      &status);
    if (U_FAILURE(status) || expansions.containsSome(0, 0x7F)) return order;
    // Mappings of strings with a non-ASCII character in them never apply to ASCII text.
    auto allAscii = [](const icu::UnicodeString& text) {
        for (int32_t i = 0; i < text.length(); ++i) {
            if (text.charAt(i) >= 0x80) return false;
        }
        return true;
    };
    for (icu::UnicodeSetIterator item(contractions); item.next();) {
        if (allAscii(item.getString())) return order;
    }
    std::unique_ptr<icu::UnicodeSet> tailored(collator.getTailoredSet(status));
    if (U_FAILURE(status) || !tailored) return order;
    for (icu::UnicodeSetIterator item(*tailored); item.next();) {
        if (allAscii(item.getString())) return order;
    }

    const auto number = firstLevels(collator, icu::UnicodeString(u"0"));
    const auto bigNumber = firstLevels(collator, icu::UnicodeString(u"99999999999999999999"));
    if (!number || !bigNumber || number->primary.empty() || bigNumber->primary.empty() ||
        bigNumber->primary[0] != number->primary[0]) {
        return order;
    }
    const std::string& numberPrimary = number->primary;
    std::vector<std::string> primaries(128);
    for (char16_t c = 0; c < 128; ++c) {
        if (c >= u'0' && c <= u'9') continue;
        auto levels = firstLevels(collator, icu::UnicodeString(c));
        if (!levels) return order;
        // A character is either ignored on both levels, or has a primary weight outside the
        // numbers' block and the same secondary weight as a number.
        if (levels->primary.empty() ? !levels->secondary.empty()
                                    : levels->secondary != number->secondary || levels->primary[0] == numberPrimary[0]) {
            return order;
        }
        primaries[c] = std::move(levels->primary);
    }
    std::vector<std::string> distinct;
    for (const std::string& primary : primaries) {
        if (!primary.empty()) distinct.push_back(primary);
    }
    distinct.push_back(numberPrimary);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    auto rankOf = [&](const std::string& primary) {
        return static_cast<uint16_t>(std::lower_bound(distinct.begin(), distinct.end(), primary) - distinct.begin() + 1);
    };
    for (int c = 0; c < 128; ++c) {
        if (!primaries[c].empty()) order.rank[c] = rankOf(primaries[c]);
    }
    order.numberRank = rankOf(numberPrimary);
    order.usable = true;
    return order;
}

// ICU collators are not safe to share between threads without care, and building one is
// costly, so every thread keeps its own. Reading the ASCII order off one costs more still (tens of
// milliseconds), and every scan runs on a thread of its own: that is done once per locale.
struct AsciiOrders {
    Mutex mutex;
    std::map<std::string, AsciiOrder> byLocale QN_GUARDED_BY(mutex);
};

AsciiOrders& asciiOrders() {
    static AsciiOrders orders;
    return orders;
}

// Made before main, so it is destroyed after the jobs that may still sort at exit.
[[maybe_unused]] const AsciiOrders& asciiOrdersMadeEarly = asciiOrders();

const AsciiOrder& asciiOrderFor(const std::string& localeName, icu::Collator& collator) {
    AsciiOrders& orders = asciiOrders();
    MutexLock lock(orders.mutex);
    auto it = orders.byLocale.find(localeName);
    if (it == orders.byLocale.end()) it = orders.byLocale.emplace(localeName, readAsciiOrder(collator)).first;
    return it->second;
}

// ICU collators are not safe to share between threads without care, and building one is
// costly, so every thread keeps its own.
struct ThreadCollator {
    std::unique_ptr<icu::Collator> collator;
    AsciiOrder ascii;
    bool tried = false;
};

ThreadCollator& threadState() {
    thread_local ThreadCollator cached;
    if (!cached.tried) {
        cached.tried = true;
        UErrorCode status = U_ZERO_ERROR;
        const std::string name = collationLocaleName();
        icu::Locale locale = name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str());
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator) return cached;
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        if (U_FAILURE(status)) return cached;
        cached.ascii = asciiOrderFor(name, *collator);
        cached.collator = std::move(collator);
    }
    return cached;
}

icu::Collator* threadCollator() { return threadState().collator.get(); }

// Longer digit runs are cut into several numbers by the collation engine; they are left to it.
constexpr size_t kLongestNumber = 254;

std::optional<int> compareAscii(const AsciiOrder& order, std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto ignored = [&](char c) { return order.rank[static_cast<unsigned char>(c)] == 0 && !isDigit(c); };
    // Names in one folder often share a long beginning, which compares equal whatever it holds;
    // a number that runs into the first difference is compared whole, from its first digit.
    const size_t common = std::min(a.size(), b.size());
    size_t start = 0;
    while (start < common && a[start] == b[start]) ++start;
    while (start > 0 && isDigit(a[start - 1])) --start;
    size_t i = start, j = start;
    for (;;) {
        while (i < a.size() && ignored(a[i])) ++i;
        while (j < b.size() && ignored(b[j])) ++j;
        if (i == a.size() || j == b.size()) {
            if (i == a.size() && j == b.size()) return 0;
            return i == a.size() ? -1 : 1;
        }
        const bool digitA = isDigit(a[i]), digitB = isDigit(b[j]);
        if (digitA && digitB) {
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            if (endA - i > kLongestNumber || endB - j > kLongestNumber) return std::nullopt;
            while (i < endA && a[i] == '0') ++i;
            while (j < endB && b[j] == '0') ++j;
            // Without leading zeros, the longer number is the larger; equal lengths compare digit by digit.
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            if (const int digits = a.compare(i, endA - i, b.substr(j, endB - j)); digits != 0) return digits < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const uint16_t rankA = digitA ? order.numberRank : order.rank[static_cast<unsigned char>(a[i])];
        const uint16_t rankB = digitB ? order.numberRank : order.rank[static_cast<unsigned char>(b[j])];
        if (rankA != rankB) return rankA < rankB ? -1 : 1;
        ++i;
        ++j;
    }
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

std::optional<int> compareNaturalAscii(std::string_view a, std::string_view b) {
    const ThreadCollator& state = threadState();
    if (!state.ascii.usable) return std::nullopt;
    return compareAscii(state.ascii, a, b);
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
