/*
 * Lists the network interfaces with their state, IPv4 addresses and hardware address. The system's
 * list is walked once; each named entry finds or creates the record of its name, then adds what
 * its address family offers. Other families, IPv6 among them, contribute only the name and flags.
 */
#include "platform/network.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace qn::platform {

std::vector<NetworkInterface> networkInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    // getifaddrs gives one entry per interface and address family; they are merged by name.
    std::vector<NetworkInterface> result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        NetworkInterface* item = nullptr;
        for (NetworkInterface& known : result) {
            if (known.name == entry->ifa_name) item = &known;
        }
        if (!item) {
            // The pointer is good for this entry only, as a later emplace_back may move the
            // records.
            item = &result.emplace_back();
            item->name = entry->ifa_name;
        }
        item->up = (entry->ifa_flags & IFF_UP) != 0;
        item->running = (entry->ifa_flags & IFF_RUNNING) != 0;
        item->loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An interface without an address still keeps its name and flags.
        if (!entry->ifa_addr) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) item->ipv4.push_back(text);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // The length field can count more than the eight bytes sll_addr holds, so the copy is
            // capped. The result is raw bytes, not text.
            size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
            item->hardwareAddress.assign(reinterpret_cast<const char*>(link->sll_addr), length);
        }
    }
    freeifaddrs(list);
    return result;
}

}  // namespace qn::platform
