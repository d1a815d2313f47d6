#include "foundation/address_mask.h"

namespace qn {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWordChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The length of the dotted quad starting at `at` (four numbers 0-255), 0 for none.
size_t ipv4Length(const std::string& text, size_t at) {
    size_t i = at;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') return 0;
            ++i;
        }
        size_t digits = 0;
        int value = 0;
        for (; i < text.size() && isDigit(text[i]) && digits < 4; ++i, ++digits) value = value * 10 + (text[i] - '0');
        if (digits == 0 || digits > 3 || value > 255) return 0;
    }
    // A longer run of numbers (a version, a fifth part) is no address.
    if (i < text.size() && (isDigit(text[i]) || (text[i] == '.' && i + 1 < text.size() && isDigit(text[i + 1])))) {
        return 0;
    }
    return i - at;
}

// The length of the IPv6 address starting at `at`: hex groups and colons, with "::" or all eight
// groups (seven colons), so that times and hardware addresses are not taken; 0 for none.
size_t ipv6Length(const std::string& text, size_t at) {
    size_t i = at;
    int colons = 0;
    bool hex = false;
    while (i < text.size() && (isHex(text[i]) || text[i] == ':' || (text[i] == '.' && colons > 0))) {
        colons += text[i] == ':';
        hex = hex || isHex(text[i]);
        ++i;
    }
    const std::string run = text.substr(at, i - at);
    const bool compressed = run.find("::") != std::string::npos && colons >= 2;
    if (!hex || (!compressed && colons < 7) || (i < text.size() && isWordChar(text[i]))) return 0;
    return i - at;
}

// "192.168.1.20" as "•••.•••.•.20".
std::string maskedIpv4(const std::string& address) {
    return "\u2022\u2022\u2022.\u2022\u2022\u2022.\u2022." + address.substr(address.rfind('.') + 1);
}

// "fe80::1c2d" as "••••:••••:1c2d". An IPv4 address written as the IPv6 one's last part (a guest
// seen on a dual-stack socket, "::ffff:10.99.8.2") is masked as it is on its own.
std::string maskedIpv6(const std::string& address) {
    const std::string last = address.substr(address.rfind(':') + 1);
    const size_t quad = ipv4Length(last, 0);
    return "\u2022\u2022\u2022\u2022:\u2022\u2022\u2022\u2022:" +
           (quad > 0 ? maskedIpv4(last.substr(0, quad)) + last.substr(quad) : last);
}

}  // namespace

std::string maskAddresses(std::string text, const std::vector<std::string>& needles) {
    const std::string mask = kAddressMask;
    for (const std::string& needle : needles) {
        if (needle.empty()) continue;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + mask.size())) {
            text.replace(at, needle.size(), mask);
        }
    }
    return text;
}

std::string maskIpAddresses(const std::string& text) {
    std::string shown;
    size_t i = 0;
    while (i < text.size()) {
        const bool starts = i == 0 || (!isWordChar(text[i - 1]) && text[i - 1] != '.' && text[i - 1] != ':');
        if (starts) {
            if (const size_t length = ipv4Length(text, i)) {
                shown += maskedIpv4(text.substr(i, length));
                i += length;
                continue;
            }
            if (const size_t length = ipv6Length(text, i)) {
                shown += maskedIpv6(text.substr(i, length));
                i += length;
                continue;
            }
        }
        shown += text[i++];
    }
    return shown;
}

std::string maskAllAddresses(const std::string& text, const std::vector<std::string>& needles) {
    return maskIpAddresses(maskAddresses(text, needles));
}

}  // namespace qn
