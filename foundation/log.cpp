#include "foundation/log.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "foundation/guarded.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/files.h"

namespace qn {
namespace {

// Shorter texts would mask ordinary words all over the log; no stored secret is that short.
constexpr size_t kShortestHiddenSecret = 4;

struct LogState {
    Guarded<std::vector<std::string>> secrets;  // longest first
    Mutex writing;  // keeps lines whole in the file and on standard error
};

LogState& state() {
    static LogState instance;
    return instance;
}

// Made before main, so it is destroyed after everything made later that may still log.
[[maybe_unused]] const LogState& logMadeEarly = state();

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Where a web address that began before `from` ends: at a blank, a quote or an angle bracket;
// punctuation right before that belongs to the sentence ("GET https://x/y: timeout").
size_t addressEnd(const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size()) {
        const char c = text[end];
        if (static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '\'' || c == '<' || c == '>') break;
        ++end;
    }
    while (end > from && std::string_view(":,;.)]").find(text[end - 1]) != std::string_view::npos) --end;
    return end;
}

// Every "scheme://user:password@host/path?query#fragment" becomes "scheme://host/path": the
// parts that carry logins, tokens and signed keys are dropped.
std::string withoutAddressSecrets(const std::string& line) {
    std::string result;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t mark = line.find("://", pos);
        if (mark == std::string::npos) break;
        size_t schemeStart = mark;
        while (schemeStart > pos && isSchemeChar(line[schemeStart - 1])) --schemeStart;
        if (schemeStart == mark) {
            result.append(line, pos, mark + 3 - pos);
            pos = mark + 3;
            continue;
        }
        const size_t start = mark + 3;
        const size_t end = addressEnd(line, start);
        std::string rest = line.substr(start, end - start);
        const size_t cut = rest.find_first_of("?#");
        if (cut != std::string::npos) rest.resize(cut);
        const size_t authorityEnd = rest.find('/');
        const size_t at = rest.rfind('@', authorityEnd);
        if (at != std::string::npos) rest.erase(0, at + 1);
        result.append(line, pos, start - pos);
        result += rest;
        pos = end;
    }
    result.append(line, pos, std::string::npos);
    return result;
}

}  // namespace

void hideInLog(const std::string& secret) {
    if (secret.size() < kShortestHiddenSecret) return;
    const auto secrets = state().secrets.lock();
    // Longest first, so a secret that holds a shorter one is masked whole.
    auto at = secrets->begin();
    while (at != secrets->end() && at->size() >= secret.size()) {
        if (*at == secret) return;
        ++at;
    }
    secrets->insert(at, secret);
}

std::string logSafeText(const std::string& line) {
    std::string text = withoutAddressSecrets(line);
    const auto secrets = state().secrets.lock();
    for (const std::string& secret : *secrets) text = replaceAll(std::move(text), secret, "***");
    return text;
}

std::string logFilePath() { return joinPath(dataFolder(), "quarn.log"); }

bool appendToRotatingFile(const std::string& path, const std::string& bytes, uint64_t limit) {
    platform::File file = platform::openForAppending(path);
    if (!file.isOpen()) return false;
    const uint64_t size = platform::openFileSize(file).value_or(0);
    if (size > 0 && size + bytes.size() > limit) {
        // Another process may rotate at the same moment; the worst case is one early rotation.
        platform::renameReplacing(path, path + ".1");
        file = platform::openForAppending(path);
        if (!file.isOpen()) return false;
    }
    return platform::writeAll(file, bytes.data(), bytes.size());
}

void log(const std::string& line) {
    const std::string text = formatIsoTime(nowSeconds()) + " " + logSafeText(line) + "\n";
    MutexLock lock(state().writing);
    std::fwrite(text.data(), 1, text.size(), stderr);
    appendToRotatingFile(logFilePath(), text, kLogFileLimit);
}

}  // namespace qn
