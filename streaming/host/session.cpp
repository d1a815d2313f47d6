/*
 * Applies the seat rules by rewriting seat numbers on the members, so a swap leaves the list in
 * joining order. hostPlayerDeviceId steers join: it picks the branch and decides whether seat 1 is
 * held back, so it has to be set before anyone is seated. join and leave also keep the cursor with
 * a device that is not this PC. A refused join changes nothing.
 */
#include "streaming/host/session.h"

#include <algorithm>

#include "foundation/ids.h"

namespace qn::host {

namespace {

std::string utcNow() {
    return formatIsoTime(nowSeconds());
}

}  // namespace

bool isLocalKind(const std::string& kind) {
    return kind == kLocalKind;
}

Session Session::create() {
    Session session;
    session.sessionId = newGuid();
    session.createdAt = utcNow();
    return session;
}

SessionMember* Session::find(const std::string& deviceId) {
    for (SessionMember& member : members) {
        if (member.deviceId == deviceId) return &member;
    }
    return nullptr;
}

const SessionMember* Session::find(const std::string& deviceId) const {
    // The cast is harmless: the other overload only reads the members.
    return const_cast<Session*>(this)->find(deviceId);
}

SessionMember* Session::join(const std::string& deviceId, const std::string& name, int preferredSeat,
                             const std::string& kind) {
    auto seatTaken = [this](int seat) {
        return std::any_of(members.begin(), members.end(), [seat](const SessionMember& m) { return m.seat == seat; });
    };
    int seat = 0;
    if (deviceId == hostPlayerDeviceId) {
        // setSeat changes seat numbers but not the vector, so the pointer found here is still
        // valid when returned.
        if (SessionMember* member = find(deviceId)) {
            setSeat(deviceId, 1);
            return member;
        }
        // Checked before anyone is moved, so a refused Player 1 leaves seat 1 as it was.
        if (members.size() >= kSeatCount) return nullptr;
        for (SessionMember& member : members) {
            if (member.seat != 1) continue;
            // At most seven members are here and one of them is on seat 1, so with distinct seats
            // one of 2 to 8 is free. With a on 1 and b on 2, a moves to 3.
            for (int free = 2; free <= kSeatCount; ++free) {
                if (!seatTaken(free)) {
                    member.seat = free;
                    break;
                }
            }
            break;
        }
        seat = 1;
    } else {
        if (SessionMember* member = find(deviceId)) return member;
        if (members.size() >= kSeatCount) return nullptr;
        // Seat 1 stays free for a Player 1 who has not joined yet.
        const bool playerOneAbsent = find(hostPlayerDeviceId) == nullptr;
        auto taken = [&](int s) { return seatTaken(s) || (s == 1 && playerOneAbsent); };
        if (preferredSeat >= 1 && preferredSeat <= kSeatCount && !taken(preferredSeat)) {
            seat = preferredSeat;
        } else {
            for (int s = 1; s <= kSeatCount && seat == 0; ++s) {
                if (!taken(s)) seat = s;
            }
            // Reached with only seven members when they fill seats 2 to 8 and Player 1 is still
            // absent.
            if (seat == 0) return nullptr;
        }
    }
    SessionMember added;
    added.deviceId = deviceId;
    added.name = name;
    added.kind = kind;
    added.seat = seat;
    added.joinSeat = seat;
    added.joinedAt = utcNow();
    members.push_back(std::move(added));
    // The first device to join while nobody owns the cursor gets it; this PC is passed over by its
    // kind, not its id.
    if (cursorOwnerDeviceId.empty() && !isLocalKind(kind)) cursorOwnerDeviceId = deviceId;
    return &members.back();
}

bool Session::leave(const std::string& deviceId) {
    const size_t before = members.size();
    std::erase_if(members, [&](const SessionMember& m) { return m.deviceId == deviceId; });
    if (cursorOwnerDeviceId == deviceId) {
        cursorOwnerDeviceId.clear();
        for (const SessionMember& member : members) {
            if (!isLocalKind(member.kind)) {
                cursorOwnerDeviceId = member.deviceId;
                break;
            }
        }
    }
    return members.size() < before;
}

bool Session::setSeat(const std::string& deviceId, int seat) {
    SessionMember* mover = find(deviceId);
    if (!mover) return false;
    for (SessionMember& member : members) {
        if (member.seat == seat) {
            // Must run before the mover's seat is overwritten below, or both would end on the same
            // seat. With a on 2 and b on 5, moving b to 2 puts a on 5.
            if (&member != mover) member.seat = mover->seat;
            break;
        }
    }
    mover->seat = seat;
    return true;
}

void Session::choosePlayerOne(const std::string& deviceId, const std::string& pcName) {
    // Set first because join reads it to take the Player 1 branch.
    hostPlayerDeviceId = deviceId;
    if (deviceId == kLocalDeviceId) {
        setSeat(kLocalDeviceId, 1);
        // Seats this PC when it was not playing; whoever had seat 1 moves to the lowest free seat.
        join(kLocalDeviceId, pcName, 1, kLocalKind);
    } else {
        leave(kLocalDeviceId);
        setSeat(deviceId, 1);
    }
}

bool Session::localPcCounts() const {
    return hostPlayerDeviceId == kLocalDeviceId || find(kLocalDeviceId) != nullptr;
}

std::string Session::fullMessage() const {
    if (localPcCounts()) {
        return "Session full (8 players: this PC + 7 devices). Another device can join only if the host picks it "
               "as Player 1 on the PC instead of the PC itself.";
    }
    return "Session full (8 players).";
}

}  // namespace qn::host
