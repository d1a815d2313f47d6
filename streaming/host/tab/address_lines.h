#pragma once
// The lines the Streaming tab lists under "Addresses the other computer can use:": each IPv4
// address of a working network interface with the interface's name.
#include <string>
#include <vector>

#include "platform/network.h"

namespace qn {

// "address  -  name" for every IPv4 address of the interfaces that are up, running and not
// loopback, in the system's order; 169.254.x.x is skipped and a "100." address is marked
// " (Tailscale)". Nothing is sorted or merged: two addresses of one interface are two lines.
std::vector<std::string> networkAddressLines(const std::vector<platform::NetworkInterface>& interfaces);
// The lines of this PC now; empty when its interfaces cannot be read.
std::vector<std::string> listNetworkAddresses();

// The part of a line to hand out: the address before its first space (the whole line without one).
std::string bareAddress(const std::string& line);

}  // namespace qn
