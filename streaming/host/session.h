#pragma once
// The couch co-op session of a running host: up to eight seats, Player 1 to Player 8, one of
// which may be this PC itself ("host-local"). These are the rules for who gets which seat on
// joining, the seat kept for Player 1, swaps, the mouse cursor's owner and leaving. The host keeps
// the session under its state lock; every function here expects the caller to hold it.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::host {

inline constexpr const char* kLocalDeviceId = "host-local";
inline constexpr const char* kLocalKind = "localHost";
inline constexpr int kSeatCount = 8;

struct SessionMember {
    std::string deviceId;  // "host-local" for this PC
    std::string name;
    std::string kind;  // "localHost" for this PC, else the kind the device announced
    int32_t seat = 0;  // 1 to 8, where the member sits now
    int32_t joinSeat = 0;  // the seat it joined on; its controller keeps stamping that number
    std::string joinedAt;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
};

struct Session {
    std::string sessionId;  // upper-case GUID, 8-4-4-4-12
    std::string createdAt;
    std::vector<SessionMember> members;  // in joining order
    std::string cursorOwnerDeviceId;  // empty: nobody owns the mouse pointer
    std::string hostPlayerDeviceId = kLocalDeviceId;  // Player 1: this PC or a device picked on it

    // A session without members, made now.
    static Session create();

    // Seats a device and returns its member, or null when it cannot be seated. A device already
    // seated keeps its seat, except Player 1, who moves to seat 1. Seat 1 stays free for a Player 1
    // that has not joined. preferredSeat 0 means no preference. The pointer is valid until the
    // members change.
    SessionMember* join(const std::string& deviceId, const std::string& name, int preferredSeat,
                        const std::string& kind);
    // Removes the device; the cursor passes to the earliest remaining device that is not this PC.
    // True when a member was removed.
    bool leave(const std::string& deviceId);
    // Puts a member on a seat (the caller checks 1 to 8); whoever sat there takes the mover's old
    // seat. False when the device is not a member.
    bool setSeat(const std::string& deviceId, int seat);
    SessionMember* find(const std::string& deviceId);
    const SessionMember* find(const std::string& deviceId) const;
    // Makes a device, or this PC ("host-local", seated under pcName), Player 1 on seat 1; picking
    // a device takes this PC out of the seats. A device that has not joined takes seat 1 when it does.
    void choosePlayerOne(const std::string& deviceId, const std::string& pcName);
    // Why a join was refused.
    std::string fullMessage() const;

    // This PC is Player 1 or holds a seat: the limit is this PC plus seven devices.
    bool localPcCounts() const;
};

bool isLocalKind(const std::string& kind);

}  // namespace qn::host
