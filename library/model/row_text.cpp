// A row's text written straight from the record: the same bytes as rowText(gameToJson(game)) (and
// so for the other records), without building the JSON object first, which cost most of a first
// scan's writes. The general rule stays the reference; a text it would refuse (invalid UTF-8) is
// handed to it, so the error is the library's own.
#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/text.h"
#include "library/model/record_fields.h"
#include "library/model/rows.h"

namespace qn {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (a first byte of 0x80 or more), 0 when
// there is none: the sequences the JSON library accepts, no overlong forms, no surrogates, nothing
// past U+10FFFF. isValidUtf8's rule, a sequence at a time, so the writer reads each text once.
size_t utf8Length(std::string_view text, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    auto inRange = [&](size_t k, unsigned char low, unsigned char high) {
        return k < text.size() && at(k) >= low && at(k) <= high;
    };
    const unsigned char c = at(i);
    if (c >= 0xC2 && c <= 0xDF) return inRange(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) && inRange(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

class RowWriter {
public:
    explicit RowWriter(std::string& out) : out_(out) { out_ += '{'; }
    bool ok() const { return ok_; }

    void key(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }

    // As the library escapes it: quotation mark, backslash and control characters; the rest raw.
    void string(std::string_view text) {
        out_ += '"';
        size_t i = 0;
        while (i < text.size()) {
            size_t run = i;
            while (run < text.size()) {
                const auto c = static_cast<unsigned char>(text[run]);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++run;
            }
            out_.append(text.data() + i, run - i);
            i = run;
            if (i == text.size()) break;
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const size_t length = utf8Length(text, i);
                if (length == 0) {
                    ok_ = false;
                    return;
                }
                out_.append(text.data() + i, length);
                i += length;
                continue;
            }
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += kHex[c >> 4];
                out_ += kHex[c & 0xF];
            }
            }
            ++i;
        }
        out_ += '"';
    }

    void integer(int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, static_cast<size_t>(end - digits));
    }

    void number(double value) {
        if (!std::isfinite(value)) {
            out_ += "null";
            return;
        }
        std::array<char, 64> digits;
        const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        out_.append(digits.data(), static_cast<size_t>(end - digits.data()));
    }

    void boolean(bool value) { out_ += value ? "true" : "false"; }

    void strings(const std::vector<std::string>& list) {
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out_ += ',';
            string(list[i]);
        }
        out_ += ']';
    }

    void value(const std::string& text) { string(text); }
    void value(const std::vector<std::string>& list) { strings(list); }
    void value(bool flag) { boolean(flag); }
    void value(int32_t number) { integer(number); }
    void value(double number) { this->number(number); }

    void end() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
    bool ok_ = true;
};

// The record's fields in the order of their keys, as the JSON library's objects sort them.
template <class Record>
const std::vector<RecordField<Record>>& fieldsByKey() {
    static const std::vector<RecordField<Record>> sorted = [] {
        const auto& fields = recordFields<Record>();
        std::vector<RecordField<Record>> list(std::begin(fields), std::end(fields));
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        return list;
    }();
    return sorted;
}

template <class Record, class ToJson>
std::string recordRowText(const Record& record, ToJson toJson) {
    std::string text;
    text.reserve(512);  // a scanned game's row, without regrowing
    RowWriter writer(text);
    forEachWrittenField(record, fieldsByKey<Record>(), [&](std::string_view key, const auto& value) {
        writer.key(key);
        writer.value(value);
    });
    writer.end();
    if (!writer.ok()) return rowText(toJson(record));  // throws the library's UTF-8 error
    return text;
}

}  // namespace

std::string emulatorRowText(const Emulator& emulator) { return recordRowText(emulator, emulatorToJson); }
std::string folderRowText(const GameFolder& folder) { return recordRowText(folder, folderToJson); }
std::string gameRowText(const Game& game) { return recordRowText(game, gameToJson); }

void requireRowText(const Game& game) {
    bool valid = true;
    forEachWrittenField(game, recordFields<Game>(), [&](std::string_view, const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
            valid = valid && isValidUtf8(value);
        } else if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
            for (const std::string& text : value) valid = valid && isValidUtf8(text);
        }
    });
    if (!valid) rowText(gameToJson(game));  // throws the library's UTF-8 error
}

}  // namespace qn
