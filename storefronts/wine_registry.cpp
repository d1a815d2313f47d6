/*
 * Reads the text form of a Wine registry file into a map of keys and answers lookups from it.
 * parse goes line by line: a "[path]" line selects a key, and the name and data lines after it
 * fill that key until the next header. Keys and value names are stored with ASCII letters folded
 * to lower case, and lookups fold their arguments the same way, while each key also keeps its path
 * as written for subKeys. Data that is not text is left out while reading.
 */
#include "storefronts/wine_registry.h"

#include <set>
#include <string_view>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "storefronts/install_manifests.h"

namespace qn::storefronts {
namespace {

// Windows reads a value into a buffer of this many bytes; a longer text reads as none.
constexpr size_t kMaxValueBytes = 4096;

// Changes ASCII letters only, so the length in bytes stays the same; subKeys relies on that to use
// offsets from a folded path in the original one.
std::string foldAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Reads an escaped text from `at` up to the unescaped `end` character (consumed) or the end of the
// line. Wine writes a character outside printable ASCII as \x and up to four hex digits of its
// UTF-16 unit; a pair of such units may make one character.
std::string unescape(std::string_view line, size_t& at, char end) {
    std::string out;
    // UTF-16 units wait here until something else follows, because half of a pair cannot be
    // converted alone: "\xd83d\xde00" is two units but one character of four UTF-8 bytes.
    std::u16string units;
    auto flushUnits = [&] {
        if (units.empty()) return;
        out += wideToUtf8(units);
        units.clear();
    };
    while (at < line.size() && line[at] != end) {
        char c = line[at++];
        // A backslash that ends the line has nothing to escape and is kept as it is.
        if (c != '\\' || at >= line.size()) {
            flushUnits();
            out += c;
            continue;
        }
        c = line[at++];
        if (c == 'x') {
            unsigned unit = 0;
            int digits = 0;
            while (digits < 4 && at < line.size() && hexDigitValue(line[at]) >= 0) {
                unit = unit * 16 + static_cast<unsigned>(hexDigitValue(line[at++]));
                ++digits;
            }
            // Without any digit, "\x" falls through to the switch and gives a plain "x".
            if (digits > 0) {
                units.push_back(static_cast<char16_t>(unit));
                continue;
            }
        }
        flushUnits();
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            default: out += c; break;  // \\ and \" and anything unknown: the character itself
        }
    }
    flushUnits();
    // When the end character is missing, at stays at the line's length, which is how parse notices
    // a name that was never closed.
    if (at < line.size()) ++at;  // the end character
    return out;
}

}  // namespace

WineRegistry WineRegistry::parse(const std::string& text) {
    WineRegistry registry;
    // Points into keys_ and is replaced at each header, the only place where a key is added. Lines
    // before the first header have no key and are skipped.
    Key* current = nullptr;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // Steps over the opening bracket or quote; for "@", the key's default value, it already
        // stands at the "=".
        size_t at = 1;
        if (line[0] == '[') {
            std::string path = unescape(line, at, ']');
            Key& key = registry.keys_[foldAscii(path)];
            // A header repeated in other case adds to the same key, and the first spelling is
            // kept.
            if (key.path.empty()) key.path = std::move(path);
            current = &key;
            continue;
        }
        if (!current || (line[0] != '"' && line[0] != '@')) continue;
        std::string name = line[0] == '@' ? std::string() : unescape(line, at, '"');
        if (at >= line.size() || line[at] != '=') continue;
        std::string_view data = line.substr(at + 1);
        // A plain string, or an expandable one; every other type is not text.
        size_t valueAt = 1;
        if (data.rfind("str(2):\"", 0) == 0) {
            // The length of the prefix str(2):" with its opening quote.
            valueAt = 8;
        } else if (data.empty() || data[0] != '"') {
            continue;
        }
        // Of two lines with the same folded name, the later one wins.
        current->values[foldAscii(name)] = unescape(data, valueAt, '"');
    }
    return registry;
}

WineRegistry WineRegistry::load(const std::string& path) {
    std::string text;
    if (!readInstallFile(path, text)) return {};
    return parse(text);
}

std::string WineRegistry::textValue(const Key& key, const std::string& name) {
    const auto value = key.values.find(foldAscii(name));
    // The longest text returned has 4095 bytes. A missing value, an overlong one and an empty one
    // all read as "".
    if (value == key.values.end() || value->second.size() >= kMaxValueBytes) return {};
    return value->second;
}

std::string WineRegistry::value(const std::string& keyPath, const std::string& name) const {
    const auto key = keys_.find(foldAscii(keyPath));
    return key == keys_.end() ? std::string() : textValue(key->second, name);
}

std::vector<std::string> WineRegistry::values(const std::string& keyPath, const std::vector<std::string>& names) const {
    // Results keep the order and number of names, with "" for each one not found.
    std::vector<std::string> found(names.size());
    const auto key = keys_.find(foldAscii(keyPath));
    if (key == keys_.end()) return found;
    for (size_t i = 0; i < names.size(); ++i) found[i] = textValue(key->second, names[i]);
    return found;
}

std::vector<std::string> WineRegistry::subKeys(const std::string& keyPath) const {
    // The trailing backslash keeps "software\foobar" out of the subkeys of "software\foo".
    const std::string prefix = foldAscii(keyPath) + "\\";
    std::vector<std::string> names;
    std::set<std::string> seen;
    // The map is sorted, so the keys below the prefix stand together and the walk ends at the
    // first one outside.
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        const size_t end = it->first.find('\\', prefix.size());
        // Cuts at the next backslash, so with the prefix "a\" the key "a\b\c" yields "b" even if
        // "a\b" has no header of its own.
        const size_t length = (end == std::string::npos ? it->first.size() : end) - prefix.size();
        if (length == 0) continue;
        // A set is needed because equal names need not be neighbours: "a\b 2" sorts between "a\b"
        // and "a\b\c".
        if (!seen.insert(it->first.substr(prefix.size(), length)).second) continue;
        names.push_back(it->second.path.substr(prefix.size(), length));
    }
    return names;
}

}  // namespace qn::storefronts
