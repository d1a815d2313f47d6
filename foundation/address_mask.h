#pragma once
// Network addresses in a text shown on the screen, masked for screen recordings ("Hide IP
// addresses"): an address the caller names (the host typed in, a relay's name) wholly, and every IP
// address in the text but for its last part, so that the rows of requests from one network still
// tell apart ("•••.•••.•.20" and "•••.•••.•.31").
#include <string>
#include <vector>

namespace qn {

// Shown in place of a named address: nine bullets and three full stops.
inline constexpr const char* kAddressMask = "\u2022\u2022\u2022.\u2022\u2022\u2022.\u2022.\u2022\u2022";

// Every occurrence of each non-empty needle, in the needles' order, replaced by the mask (searched
// from the start, then after each mask put in).
std::string maskAddresses(std::string text, const std::vector<std::string>& needles);

// Every IPv4 address ("192.168.1.20" reads "•••.•••.•.20") and IPv6 address ("fe80::1c2d" reads
// "••••:••••:1c2d") masked but for its last part; an IPv4 address inside an IPv6 one ("::ffff:10.99.8.2"
// reads "••••:••••:•••.•••.•.2") keeps only its own last part. A time ("16:27:24") is no address.
std::string maskIpAddresses(const std::string& text);

// The needles first, then every IP address left.
std::string maskAllAddresses(const std::string& text, const std::vector<std::string>& needles);

}  // namespace qn
