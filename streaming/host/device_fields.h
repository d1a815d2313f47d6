#pragma once
// Device ids and names as peers send them. An id is a credential that ends up in the paired-devices
// file and in every session document, so only plain text of bounded size is taken; names are
// cleaned rather than refused, so a device with an odd name can still pair.
#include <string>

namespace qn::host {

inline constexpr size_t kMaxDeviceIdBytes = 128;
inline constexpr size_t kMaxDeviceNameCharacters = 128;

// At most 128 bytes of valid UTF-8 without control characters (an empty id passes: callers
// answer "deviceId required" for it).
bool acceptableDeviceId(const std::string& id);
// Whether an id is one the host uses for itself ("host-local", this PC's own seat): no device may
// pair, join, start a stream or say hello under it.
bool reservedDeviceId(const std::string& id);
// Control characters removed, invalid UTF-8 replaced by U+FFFD, cut to 128 characters.
std::string cleanDeviceName(const std::string& name);
// What peers other than the device itself see of an id: "peer-" and 12 hex digits of
// SHA-256(salt + id).
std::string maskedDeviceId(const std::string& salt, const std::string& id);

}  // namespace qn::host
