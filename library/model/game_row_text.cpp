// The Game row's text written straight from the record: the same bytes as rowText(gameToJson(game)),
// without building the JSON object first, which cost most of a first scan's writes. The general
// rule stays the reference; a text it would refuse (invalid UTF-8) is handed to it, so the error
// is the library's own.
#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "library/model/rows.h"

namespace qn {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (a first byte of 0x80 or more), 0 when
// there is none: the sequences the JSON library accepts, no overlong forms, no surrogates, nothing
// past U+10FFFF.
size_t utf8Length(std::string_view text, size_t i) {
    // Plain char may be signed, in which case a byte such as 0xC3 would compare as negative; the
    // cast makes the range tests below hold.
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    auto inRange = [&](size_t k, unsigned char low, unsigned char high) {
        // The bound is tested before the byte is read, so a sequence cut off by the end of the
        // text counts as malformed.
        return k < text.size() && at(k) >= low && at(k) <= high;
    };
    const unsigned char c = at(i);
    // 0xC0 and 0xC1 could only begin overlong forms of values below 0x80, so two-byte sequences
    // start at 0xC2: C3 A9 gives 2.
    if (c >= 0xC2 && c <= 0xDF) return inRange(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be overlong (E0 9F BF would spell U+07FF,
        // which fits in two bytes); after 0xED one above 0x9F would be a surrogate (ED A0 80 would
        // spell U+D800).
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 90 80 80 is U+10000, the first value that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last one there is.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return inRange(i + 1, low, high) && inRange(i + 2, 0x80, 0xBF) && inRange(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    // Left over are stray continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and everything from 0xF5
    // up.
    return 0;
}

// Appends one JSON object to a string it only refers to, which must outlive it. The constructor
// opens the object and end() closes it; between them each key() must be followed by exactly one
// value, since only key() places the commas. A malformed text turns ok() false for good, and what
// has been written is then not valid JSON.
class RowWriter {
public:
    explicit RowWriter(std::string& out) : out_(out) { out_ += '{'; }
    bool ok() const { return ok_; }

    // The name goes out unescaped, so it must hold no quotation mark, backslash, control character
    // or malformed UTF-8, as is true of the literals in kFields.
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
            // Bytes that need no change are gathered into a run and appended at once; ordinary
            // ASCII text takes a single append.
            size_t run = i;
            while (run < text.size()) {
                const auto c = static_cast<unsigned char>(text[run]);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++run;
            }
            out_.append(text.data() + i, run - i);
            i = run;
            // The run may have reached the end, where there is no byte left to look at.
            if (i == text.size()) break;
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const size_t length = utf8Length(text, i);
                if (length == 0) {
                    // The closing quotation mark is left out, as the text is already useless;
                    // gameRowText drops it after asking ok().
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
                // Only control characters below 0x20 get here, so the first two digits are always
                // 00: 0x1F adds 1 and then f.
                out_ += "\\u00";
                out_ += kHex[c >> 4];
                out_ += kHex[c & 0xF];
            }
            }
            // Steps over the one escaped byte; a multi-byte sequence has moved i by its own length
            // and skipped this.
            ++i;
        }
        out_ += '"';
    }

    void integer(int64_t value) {
        // The longest value, the lowest int64_t, takes 20 characters, so the conversion cannot run
        // out of room. No terminator is written; the length comes from the returned end.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, static_cast<size_t>(end - digits));
    }

    void number(double value) {
        // JSON has no form for NaN or the infinities; the library writes null for them too.
        if (!std::isfinite(value)) {
            out_ += "null";
            return;
        }
        std::array<char, 64> digits;
        // The library's own routine, so that the digits match its output: a whole number keeps its
        // fraction, 0 becoming 0.0. It belongs to the library's internal namespace, so check it
        // when the library is updated.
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

    void end() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
    bool ok_ = true;
};

// One key of the row, written when the field is there by the rules of gameToJson.
struct Field {
    std::string_view key;
    // A plain function pointer, so the lambdas in the table can capture nothing. It is handed the
    // entry's key, which keeps the name written and the name sorted by the same.
    void (*put)(RowWriter&, std::string_view, const Game&);
};

void text(RowWriter& w, std::string_view key, const std::string& value) {
    w.key(key);
    w.string(value);
}
// An empty value leaves out the key as well, and as key() is not called, no stray comma appears.
void nonEmpty(RowWriter& w, std::string_view key, const std::string& value) {
    if (!value.empty()) text(w, key, value);
}
// Presence decides, not the value: a held 0 is written, and so is a held false in optionalBool.
void optionalInt(RowWriter& w, std::string_view key, const std::optional<int32_t>& value) {
    if (!value) return;
    w.key(key);
    w.integer(*value);
}
void optionalBool(RowWriter& w, std::string_view key, const std::optional<bool>& value) {
    if (!value) return;
    w.key(key);
    w.boolean(*value);
}
void optionalNumber(RowWriter& w, std::string_view key, const std::optional<double>& value) {
    if (!value) return;
    w.key(key);
    w.number(*value);
}

// In the order gameToJson fills them; sorted by key below, as the library's objects are.
const Field kFields[] = {
    {"id", [](RowWriter& w, std::string_view k, const Game& g) { text(w, k, g.id); }},
    {"title", [](RowWriter& w, std::string_view k, const Game& g) { text(w, k, g.title); }},
    {"libraryDisplayName", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.libraryDisplayName); }},
    {"romPath", [](RowWriter& w, std::string_view k, const Game& g) { text(w, k, g.romPath); }},
    {"emulatorIDString", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.emulatorIDString); }},
    {"coverImageURLString",
     [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.coverImageURLString); }},
    {"coverImageOptions",
     [](RowWriter& w, std::string_view k, const Game& g) {
         if (g.coverImageOptions.empty()) return;
         w.key(k);
         w.strings(g.coverImageOptions);
     }},
    {"platformHint", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.platformHint); }},
    {"screenScraperGameId",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalInt(w, k, g.screenScraperGameId); }},
    {"screenScraperSystemId",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalInt(w, k, g.screenScraperSystemId); }},
    {"screenScraperSelectionSkipped",
     [](RowWriter& w, std::string_view k, const Game& g) {
         if (!g.screenScraperSelectionSkipped) return;
         w.key(k);
         w.boolean(true);
     }},
    {"remoteCoverSource", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.remoteCoverSource); }},
    {"theGamesDBCheckedAt",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalNumber(w, k, g.theGamesDBCheckedAt); }},
    {"igdbCheckedAt", [](RowWriter& w, std::string_view k, const Game& g) { optionalNumber(w, k, g.igdbCheckedAt); }},
    {"steamGridDBCheckedAt",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalNumber(w, k, g.steamGridDBCheckedAt); }},
    {"librarySourceID", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.librarySourceID); }},
    {"epicAppName", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.epicAppName); }},
    {"storefrontGameID", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.storefrontGameID); }},
    {"storefrontInstalled",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalBool(w, k, g.storefrontInstalled); }},
    {"ignoresRomanNumeralsInSort",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalBool(w, k, g.ignoresRomanNumeralsInSort); }},
    {"storefrontPlatforms",
     [](RowWriter& w, std::string_view k, const Game& g) {
         // Unlike the nonEmpty fields, a list that is present but empty is still written, as an
         // empty string.
         if (g.storefrontPlatforms) text(w, k, *g.storefrontPlatforms);
     }},
    {"rommStatus", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.rommStatus); }},
    {"rommRomID", [](RowWriter& w, std::string_view k, const Game& g) { optionalInt(w, k, g.rommRomID); }},
    {"rommPath", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.rommPath); }},
    {"rommFileName", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.rommFileName); }},
    {"rommHasMultipleFiles",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalBool(w, k, g.rommHasMultipleFiles); }},
    {"rommImported", [](RowWriter& w, std::string_view k, const Game& g) { optionalBool(w, k, g.rommImported); }},
    {"launchEmulatorIDString",
     [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.launchEmulatorIDString); }},
    {"sortOrder",
     [](RowWriter& w, std::string_view k, const Game& g) {
         w.key(k);
         w.integer(g.sortOrder);
     }},
    {"dateAdded",
     [](RowWriter& w, std::string_view k, const Game& g) {
         w.key(k);
         w.number(g.dateAdded);
     }},
    {"lastPlayed", [](RowWriter& w, std::string_view k, const Game& g) { optionalNumber(w, k, g.lastPlayed); }},
    {"metadataLastFetchAt",
     [](RowWriter& w, std::string_view k, const Game& g) { optionalNumber(w, k, g.metadataLastFetchAt); }},
    {"discGroupIDString", [](RowWriter& w, std::string_view k, const Game& g) { nonEmpty(w, k, g.discGroupIDString); }},
    {"discGroupOrder", [](RowWriter& w, std::string_view k, const Game& g) { optionalInt(w, k, g.discGroupOrder); }},
};

// Sorted once, on first use, and kept for the life of the program. Keys compare byte by byte,
// capitals before small letters, so romPath comes before rommFileName. No key occurs twice, so the
// unstable sort has just one possible result.
const std::vector<Field>& sortedFields() {
    static const std::vector<Field> sorted = [] {
        std::vector<Field> fields(std::begin(kFields), std::end(kFields));
        std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.key < b.key; });
        return fields;
    }();
    return sorted;
}

}  // namespace

// Runs every table entry over the game, each deciding whether its key appears. With id "a", title
// "T", romPath "/x" and all else at its default, the row is
// {"dateAdded":0.0,"id":"a","romPath":"/x","sortOrder":0,"title":"T"}. A field added to gameToJson
// needs an entry in kFields with the same rule for when it is left out, or the two texts part.
std::string gameRowText(const Game& game) {
    std::string text;
    text.reserve(256);
    RowWriter writer(text);
    for (const Field& field : sortedFields()) field.put(writer, field.key, game);
    writer.end();
    // Asked once, after all fields: a malformed text does not stop the loop, and the partial row
    // is discarded here.
    if (!writer.ok()) return rowText(gameToJson(game));  // throws the library's UTF-8 error
    return text;
}

}  // namespace qn
