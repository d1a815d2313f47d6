#pragma once
// What the host tells people about this PC's network: the address line of "Hosting at" and of a
// stream start, and the hardware addresses a device may use to wake the PC. Both are plain
// functions over an interface list, so any list can be checked.
#include <functional>
#include <string>
#include <vector>

#include "platform/network.h"

namespace qn::host {

// The first ordinary IPv4 address of a working interface, followed by " (Tailscale " + the first
// address in 100.64.0.0/10 + ")" when there is one; the Tailscale address alone; or "this PC".
// 127.0.0.1 and 169.254.x.x are skipped.
std::string addressLine(const std::vector<platform::NetworkInterface>& interfaces);
// The six-byte hardware addresses of working interfaces that are not loopback and have an IPv4
// address, as "aa:bb:cc:dd:ee:ff", without zeros or repeats, in interface order.
std::vector<std::string> wakeAddresses(const std::vector<platform::NetworkInterface>& interfaces);

// Where localAddresses reads the interfaces from: the system's list unless a test put in its own
// (a test's relay must not send its guests to this machine's network addresses). Returns the one
// before; an empty one restores the system's list.
using InterfaceLister = std::function<std::vector<platform::NetworkInterface>()>;
InterfaceLister setInterfaceLister(InterfaceLister lister);

// This PC's address for players: the first ordinary IPv4 address, with " (Tailscale <address>)"
// when it also has one; "this PC" when it has none.
std::string localAddresses();

}  // namespace qn::host
