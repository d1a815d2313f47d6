/*
 * Turns a list of network interfaces into the address text shown to players and the hardware
 * addresses that can wake this PC. Both functions work only on the list they are given.
 * localAddresses fetches one itself, from a replaceable lister guarded by a mutex or else from the
 * system, and passes it to addressLine.
 */
#include "streaming/host/local_addresses.h"

#include <algorithm>
#include <cstdio>

#include "foundation/text.h"
#include "platform/mutex.h"

namespace qn::host {

namespace {

bool working(const platform::NetworkInterface& item) {
    return item.up && item.running;
}

// 100.64.0.0/10, the shared address space Tailscale hands out.
bool isTailscaleAddress(const std::string& address) {
    std::vector<std::string> parts = split(address, '.', true);
    if (parts.size() != 4 || parts[0] != "100") return false;
    std::optional<int32_t> second = parseInt(parts[1]);
    return second && *second >= 64 && *second <= 127;
}

}  // namespace

std::string addressLine(const std::vector<platform::NetworkInterface>& interfaces) {
    std::string local;
    std::string tailscale;
    for (const platform::NetworkInterface& item : interfaces) {
        if (!working(item)) continue;
        for (const std::string& address : item.ipv4) {
            if (address == "127.0.0.1" || startsWith(address, "169.254.")) continue;
            std::string& slot = isTailscaleAddress(address) ? tailscale : local;
            // The first address of each kind wins, so interface order decides.
            if (slot.empty()) slot = address;
        }
    }
    if (!local.empty() && !tailscale.empty()) return local + " (Tailscale " + tailscale + ")";
    if (!local.empty()) return local;
    if (!tailscale.empty()) return tailscale;
    return "this PC";
}

std::vector<std::string> wakeAddresses(const std::vector<platform::NetworkInterface>& interfaces) {
    std::vector<std::string> result;
    for (const platform::NetworkInterface& item : interfaces) {
        if (!working(item) || item.loopback || item.hardwareAddress.size() != 6 || item.ipv4.empty()) continue;
        // Unsigned, because a negative char would be widened and 0xa0 could print as ffffffa0.
        const auto* b = reinterpret_cast<const unsigned char*>(item.hardwareAddress.data());
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
        if (std::string(text) == "00:00:00:00:00:00") continue;
        if (std::find(result.begin(), result.end(), text) == result.end()) result.push_back(text);
    }
    return result;
}

namespace {

Mutex listerMutex;
InterfaceLister interfaceLister QN_GUARDED_BY(listerMutex);

}  // namespace

InterfaceLister setInterfaceLister(InterfaceLister lister) {
    MutexLock lock(listerMutex);
    std::swap(interfaceLister, lister);
    return lister;
}

std::string localAddresses() {
    InterfaceLister lister;
    {
        MutexLock lock(listerMutex);
        // Copied under the lock but called after it is released, so a lister may be slow or call
        // setInterfaceLister without a deadlock.
        lister = interfaceLister;
    }
    return addressLine(lister ? lister() : platform::networkInterfaces());
}

}  // namespace qn::host
