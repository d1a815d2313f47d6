/*
 * Turns live host state into the two JSON documents. serverInfoJson holds the state lock from the
 * clean-up of old pairing requests until the document is built, and nests sessionJson in it, so
 * counts and seats describe one moment. Both pass device ids through IdView::shown, and a new
 * field that carries an id has to do the same.
 */
#include "streaming/host/documents.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "platform/network.h"
#include "streaming/host/device_fields.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/local_addresses.h"
#include "streaming/host/pairing.h"
#include "streaming/host/stream_limits.h"

namespace qn::host {

std::string IdView::shown(const std::string& id) const {
    if (showAll || id == kLocalDeviceId || (!callerId.empty() && id == callerId)) return id;
    return maskedDeviceId(salt, id);
}

nlohmann::json sessionJson(const Session& session, const IdView& view) {
    nlohmann::json seats = nlohmann::json::array();
    int remotePlayers = 0;
    for (const SessionMember& member : session.members) {
        seats.push_back({{"deviceId", view.shown(member.deviceId)},
                         {"name", member.name},
                         {"seat", member.seat},
                         {"joinSeat", member.joinSeat},
                         {"kind", member.kind},
                         {"wantsVideo", !isLocalKind(member.kind)},
                         {"joinedAt", member.joinedAt}});
        // Uses the same test as wantsVideo above, so this total equals the number of seats that
        // want video.
        if (!isLocalKind(member.kind)) ++remotePlayers;
    }
    // Picks both the remote limit and the note. The note spells out 8 and 7 in words, so a change
    // of kSeatCount needs new text too.
    const bool pcCounts = session.localPcCounts();
    // Made signed before the subtraction below: an unsigned difference would wrap to a huge number
    // instead of going negative, and max could not bring it back to 0.
    const int memberCount = static_cast<int>(session.members.size());
    // hostPlayerSeated can be false while hostPlayerDeviceId is set, because Player 1 may be
    // chosen before that device joins.
    return {
        {"seats", seats},
        {"sessionId", session.sessionId},
        {"createdAt", session.createdAt},
        {"cursorOwnerDeviceId",
         session.cursorOwnerDeviceId.empty() ? nlohmann::json(nullptr)
                                             : nlohmann::json(view.shown(session.cursorOwnerDeviceId))},
        {"hostPlayerDeviceId", view.shown(session.hostPlayerDeviceId)},
        {"hostPlayerSeated", session.find(session.hostPlayerDeviceId) != nullptr},
        {"localHostPlaying", session.find(kLocalDeviceId) != nullptr},
        {"remotePlayers", remotePlayers},
        {"maxRemotePlayers", pcCounts ? kSeatCount - 1 : kSeatCount},
        {"maxSeats", kSeatCount},
        {"openSeats", std::max(0, kSeatCount - memberCount)},
        {"capacityNote", pcCounts ? "8 slots: this PC + up to 7 devices. Another device can join only if you pick "
                                    "it as Player 1 instead of this PC."
                                  : "8 slots: this PC is not playing, so up to 8 devices can join. Player 1 is the "
                                    "device picked on this PC."},
    };
}

nlohmann::json serverInfoJson(Host& host, const IdView& view) {
    // Read before the lock: the interface list is a system call and needs nothing of the host.
    std::vector<std::string> wake = wakeAddresses(platform::networkInterfaces());
    MutexLock lock(host.stateMutex);
    // Comes before pendingCount is read, so requests that have run out are not counted.
    dropExpiredRequests(host, steadyMilliseconds());
    nlohmann::json info = {
        {"protocol", "quarn-stream/1"},
        {"hostname", computerName()},
        {"platform", "linux"},
        {"captureReady", true},
        {"videoStreaming", true},
        {"pairedCount", host.paired.size()},
        {"pendingCount", host.pendingRequests.size()},
        {"videoPort", kVideoTcpPort},
        {"audioPort", kAudioUdpPort},
        {"audioTcpPort", kAudioTcpPort},
        {"inputPort", kInputPort},
        {"maxViewers", 8},
        {"hostPlayerDeviceId", view.shown(host.session ? host.session->hostPlayerDeviceId : kLocalDeviceId)},
        {"wakeAddresses", wake},
        {"showHostBitrate", false},
        {"session", host.session ? sessionJson(*host.session, view) : nlohmann::json(nullptr)},
    };
    // Loaded once, so the value tested is the value published even if a capture thread changes it
    // meanwhile. At 0 both rate fields are left out, the target included.
    const int32_t measured = host.media.measuredBitrate.load();
    if (measured > 0) {
        info["bitrate"] = measured;
        info["targetBitrate"] = targetBitrate.load();
    }
    return info;
}

}  // namespace qn::host
