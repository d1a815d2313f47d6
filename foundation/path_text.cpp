/*
 * Turns text a person typed or pasted into a normalised path, with environment variables filled
 * in. cleanPastedPath first strips what surrounds the path, then passes it through the %NAME%
 * expander, the shell expander and normalizePath in turn. Each expander walks left to right, does
 * not scan a value it has just inserted, and treats a variable with an empty value as unset.
 */
#include "foundation/path_text.h"

#include "foundation/encoding.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/machine.h"

namespace qn {
namespace {

bool startsName(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool continuesName(char c) { return startsName(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string expandEnvironmentReferences(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos) break;
        result.append(text, pos, open - pos);
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) {
            // The text before this percent sign is already copied; the append after the loop adds
            // the sign and the rest.
            pos = open;
            break;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::string value = name.empty() ? std::string() : platform::environmentVariable(name.c_str());
        if (!value.empty()) {
            result += value;
            pos = close + 1;
        } else {
            // Not a set variable: the percent sign stays and the closing one may open the next.
            result += '%';
            // With only B set, to "x", "%A%B%" becomes "%Ax": the second sign closes A, then opens
            // B.
            pos = open + 1;
        }
    }
    result.append(text, pos, std::string::npos);
    return result;
}

std::string expandShellReferences(const std::string& text) {
    std::string out;
    size_t i = 0;
    if (text == "~" || startsWith(text, "~/")) {
        out = platform::homeDirectory();
        i = 1;
    }
    while (i < text.size()) {
        if (text[i] != '$') {
            out += text[i++];
            continue;
        }
        const bool braced = i + 1 < text.size() && text[i + 1] == '{';
        // A name cannot begin with a digit, so "$1" yields an empty name and stays as written.
        size_t start = braced ? i + 2 : i + 1;
        size_t end = start;
        while (end < text.size() && (end == start ? startsName(text[end]) : continuesName(text[end]))) ++end;
        const bool closed = !braced || (end < text.size() && text[end] == '}');
        const std::string name = text.substr(start, end - start);
        const std::string value = name.empty() || !closed ? std::string() : platform::environmentVariable(name.c_str());
        if (value.empty()) {
            // Only the "$" is copied here; the characters after it follow as plain text.
            out += text[i++];
            continue;
        }
        out += value;
        i = braced ? end + 1 : end;
    }
    return out;
}

std::string cleanPastedPath(const std::string& text) {
    std::string path = trim(text);
    if (path.size() > 1 && ((path.front() == '"' && path.back() == '"') || (path.front() == '\'' && path.back() == '\''))) {
        path = path.substr(1, path.size() - 2);
    }
    if (startsWith(toLower(path), "file://")) {
        path = path.substr(7);
        // "file://localhost/..." names this computer just like "file:///...".
        if (startsWith(toLower(path), "localhost/")) path = path.substr(9);
        // Decoded before expansion, or "a%20b%20c" would offer "20b" as a variable name.
        path = percentDecode(path);
    }
    if (path.find('%') != std::string::npos) path = expandEnvironmentReferences(path);
    path = expandShellReferences(path);
    return normalizePath(path);
}

}  // namespace qn
