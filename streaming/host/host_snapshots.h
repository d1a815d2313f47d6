#pragma once
// What the user is shown of the running host: the paired devices, the pairing requests waiting and
// the players in their seats (host_control.h reads them).
#include <cstdint>
#include <string>

namespace qn::host {

struct Device {
    std::string deviceId;
    std::string name;
};

// A pairing request as the user is shown it.
struct PairRequest {
    std::string deviceId;
    std::string name;  // a name anyone may take: the address tells two devices of one name apart
    std::string address;  // dotted IPv4 of the peer that asked
    uint64_t serial = 0;  // which asking it is: a request made anew (cancelled and asked again) has another

    bool operator==(const PairRequest&) const = default;
};

struct Player {
    std::string deviceId;
    std::string name;
    std::string kind;  // "localHost" for this PC, "computerGuest", "companion", ...
    int32_t seat = 0;
};

}  // namespace qn::host
